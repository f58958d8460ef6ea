#pragma once
// Helpers of the program's window tests: every message box answered and remembered, the texts of
// a list, and whether the track shown is playing. Window thread; one test at a time.

#include <QList>
#include <QListWidget>
#include <QStringList>

#include "MessageBoxes.h"

class TfrmMain;

// Answers every message box of the program with its default button, or with `answer` when that
// is set, and remembers it, so that the window's tests run without a user. Owned by one test.
class BoxRecorder {
 public:
  BoxRecorder();
  ~BoxRecorder();
  BoxRecorder(const BoxRecorder&) = delete;
  BoxRecorder& operator=(const BoxRecorder&) = delete;

  int Count(const QString& text) const;

  QList<MessageBoxes::Request> boxes;
  QMessageBox::StandardButton answer = QMessageBox::NoButton;
};

namespace windowtest {

// The texts of the list's items, in the list's order.
QStringList Items(const QListWidget* list);
// The same, sorted.
QStringList SortedItems(const QListWidget* list);
// The text of the one item selected; empty unless exactly one is.
QString Selected(const QListWidget* list);

// Whether the window's current track is playing: its state says so and its position moves on
// within three seconds.
bool Playing(const TfrmMain& window);

}  // namespace windowtest
