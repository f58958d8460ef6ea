#pragma once
// Helpers of the dialogs' tests: answering a modal dialog from its own event loop, and the face
// a designed font is drawn with. Window thread; one test at a time.

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QFontInfo>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

// Runs answer(dialog) as soon as a modal dialog is up and active (keys go to its focus); gives up
// after about five seconds, so a dialog that never shows fails the test instead of hanging it.
inline void AnswerNextModal(std::function<void(QDialog*)> answer) {
  auto tries = std::make_shared<int>(0);
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [answer = std::move(answer), tries, poll] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog && dialog->isVisible() && (dialog->isActiveWindow() || *tries >= 100)) {
      answer(dialog);
      *poll = nullptr;  // breaks the cycle of the shared pointers
      return;
    }
    if (++*tries < 500)
      QTimer::singleShot(10, *poll);
    else
      *poll = nullptr;
  };
  QTimer::singleShot(0, *poll);
}

// Whether the font is drawn in its family or one of the stand-ins registered for it, at its height.
inline bool DrawnAsDesigned(const QFont& font) {
  const QFontInfo info(font);
  const QString face = info.family().section(" [", 0, 0);  // without the foundry
  const QStringList faces = QStringList{font.family()} + QFont::substitutes(font.family());
  return faces.contains(face, Qt::CaseInsensitive) && info.pixelSize() == font.pixelSize();
}
