// The application's error handling: what an event handler throws becomes a box with the error's
// message, and the program goes on handling events.

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <stdexcept>

#include "BoxRecorder.h"
#include "TApplication.h"

namespace {

// Throws from its own event handler, as a command raising a platform error does.
class Thrower : public QObject {
 public:
  int handled = 0;

 protected:
  void customEvent(QEvent*) override {
    ++handled;
    throw std::runtime_error("Unable to write to /nowhere/brevanto.ini");
  }
};

}  // namespace

class TApplicationTest : public QObject {
  Q_OBJECT

 private slots:
  void sentEventErrorIsShown() {
    BoxRecorder boxes;
    Thrower thrower;
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&thrower, &event);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].text, QString("Unable to write to /nowhere/brevanto.ini"));
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(boxes.boxes[0].title, QCoreApplication::applicationName());
  }

  // From the event loop, as every command runs: one box per failure, and the loop runs on.
  void postedEventErrorsLeaveTheLoopRunning() {
    BoxRecorder boxes;
    Thrower thrower;
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    bool after = false;
    QTimer::singleShot(0, [&] { after = true; });
    QVERIFY(QTest::qWaitFor([&] { return after; }, 2000));
    QCOMPARE(thrower.handled, 2);
    QCOMPARE(boxes.boxes.size(), 2);
  }

  // A tool button whose click handler throws, clicked with the mouse, still works afterwards. The
  // handler is guarded as the window's are: nothing is thrown through Qt's code.
  void clickHandlerErrorIsShownAndButtonWorksOn() {
    BoxRecorder boxes;
    QWidget window;
    auto* button = new QToolButton(&window);
    button->setGeometry(0, 0, 23, 22);
    int clicks = 0;
    QObject::connect(button, &QToolButton::clicked, TApplication::Guarded([&] {
                       if (++clicks == 1) throw std::runtime_error("Stream read error");
                     }));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].text, QString("Stream read error"));
    QVERIFY(!button->isDown());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicks, 2);
    QCOMPARE(boxes.boxes.size(), 1);
  }

  void boxesAnswerThroughTheHook() {
    BoxRecorder boxes;
    MessageBoxes::ShowNotice(nullptr, QStringLiteral("请先打开MP3文件"));
    const auto answer = MessageBoxes::Ask(nullptr, QStringLiteral("是否删除选定的MP3片段？"),
                                          QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
    QCOMPARE(answer, QMessageBox::Cancel);
    QCOMPARE(boxes.boxes.size(), 2);
    QCOMPARE(boxes.boxes[0].title, QStringLiteral("提醒"));
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Information);
    QCOMPARE(boxes.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(boxes.boxes[1].title, QStringLiteral("提醒"));
    QCOMPARE(boxes.boxes[1].icon, QMessageBox::Question);
  }
};

int main(int argc, char** argv) {
  TApplication app(argc, argv);
  TApplicationTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "TApplicationTest.moc"
