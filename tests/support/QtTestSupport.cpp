/*
 * Prepares a process for its Qt application, answers modal dialogs by polling, and checks which
 * face a font resolves to. RunQtTest calls the two setup functions on either side of constructing
 * the application. The poll keeps its counter and closure in shared pointers, so it outlives the
 * call that starts it.
 */
#include "QtTestSupport.h"

#include <QApplication>
#include <QFontInfo>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "TestSupport.h"

namespace qtestsupport {

void BeforeTheApplication() {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testsupport::PlayIntoTheQuietSink();  // before a window first connects to the server
}

void AfterTheApplication() { QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true); }

}  // namespace qtestsupport

void AnswerNextModal(std::function<void(QDialog*)> answer) {
  auto tries = std::make_shared<int>(0);
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [answer = std::move(answer), tries, poll] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // Activation is waited for during about 100 polls, roughly a second at 10 ms each; after that
    // a visible dialog is enough.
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

bool DrawnAsDesigned(const QFont& font) {
  const QFontInfo info(font);
  const QString face = info.family().section(" [", 0, 0);  // without the foundry
  const QStringList faces = QStringList{font.family()} + QFont::substitutes(font.family());
  return faces.contains(face, Qt::CaseInsensitive) && info.pixelSize() == font.pixelSize();
}
