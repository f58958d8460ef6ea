#pragma once
// Answers every message box of the program with its default button, or with `answer` when that
// is set, and remembers it, so that the window's tests run without a user. Owned by one test;
// window thread.

#include <QList>

#include "MessageBoxes.h"

class BoxRecorder {
 public:
  BoxRecorder() {
    MessageBoxes::SetHook([this](const MessageBoxes::Request& request) {
      boxes.append(request);
      if (answer != QMessageBox::NoButton) return answer;
      return request.defaultButton == QMessageBox::NoButton ? QMessageBox::Ok : request.defaultButton;
    });
  }
  ~BoxRecorder() { MessageBoxes::SetHook({}); }
  BoxRecorder(const BoxRecorder&) = delete;
  BoxRecorder& operator=(const BoxRecorder&) = delete;

  int Count(const QString& text) const {
    int n = 0;
    for (const auto& box : boxes) n += box.text == text ? 1 : 0;
    return n;
  }

  QList<MessageBoxes::Request> boxes;
  QMessageBox::StandardButton answer = QMessageBox::NoButton;
};
