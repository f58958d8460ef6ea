#pragma once
// Helpers of the QtTest programs: the one main they all run, answering a modal dialog from its
// own event loop, and the face a designed font is drawn with. Window thread; one test at a time.

#include <QDialog>
#include <QFont>
#include <QTest>
#include <functional>

namespace qtestsupport {

// What every QtTest program does before its application exists: the offscreen platform unless
// another is chosen, and whatever it plays into the test server's quiet sink.
void BeforeTheApplication();
// And once it exists: fonts measured at 96 dpi whatever the screen says.
void AfterTheApplication();

// Runs the test slots of Test in an application of type App (QApplication or the program's own).
template <class App, class Test>
int RunQtTest(int argc, char** argv) {
  BeforeTheApplication();
  App app(argc, argv);
  AfterTheApplication();
  Test test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace qtestsupport

// The main of a QtTest program, in place of QTEST_MAIN.
#define BREVANTO_QTEST_MAIN(App, Test) \
  int main(int argc, char** argv) { return qtestsupport::RunQtTest<App, Test>(argc, argv); }

// Runs answer(dialog) as soon as a modal dialog is up and active (keys go to its focus); gives up
// after about five seconds, so a dialog that never shows fails the test instead of hanging it.
void AnswerNextModal(std::function<void(QDialog*)> answer);

// Whether the font is drawn in its family or one of the stand-ins registered for it, at its height.
bool DrawnAsDesigned(const QFont& font);
