// The application's error handling: what an event handler throws becomes a box with the error's
// message, and the program goes on handling events.

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>
#include <stdexcept>

#include "QtTestSupport.h"
#include "StreamErrors.h"
#include "TApplication.h"
#include "TTessaroTimer.h"
#include "WindowTestSupport.h"

namespace {

// Throws from its own event handler, as a command raising a platform error does.
class Thrower : public QObject {
 public:
  int handled = 0;
  bool streamError = false;  // a read error that knows its file and reason, as the streams throw

 protected:
  void customEvent(QEvent*) override {
    ++handled;
    if (streamError) throw EReadError("/music/song.mp3", "Input/output error");
    throw std::runtime_error("Unable to write to /nowhere/brevanto.ini");
  }
};

}  // namespace

class TApplicationTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    TApplication::Instance()->UseLanguage(QLocale::Chinese);
  }  // the texts tested are the Chinese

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

  // A stream error is told with its file and the system's reason, as the companion tells it.
  void streamErrorNamesItsFileAndReason() {
    BoxRecorder boxes;
    Thrower thrower;
    thrower.streamError = true;
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&thrower, &event);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].text, QString("Stream read error: /music/song.mp3: Input/output error"));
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

  // A failure in a timer tick of the engine: one box per tick, and the timer ticks on.
  void timerTickErrorIsShownAndTheTimerTicksOn() {
    BoxRecorder boxes;
    TTessaroTimer timer;
    int ticks = 0;
    timer.SetInterval(10);
    timer.SetOnTimer([&](TTessaroTimer*) {
      ++ticks;
      throw std::runtime_error("Cannot open file \"song.lrc\"");
    });
    QVERIFY(QTest::qWaitFor([&] { return ticks >= 3; }, 2000));
    QCOMPARE(boxes.boxes.size(), ticks);
    QCOMPARE(boxes.boxes[0].text, QString("Cannot open file \"song.lrc\""));
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
  }

  void windowIconIsTheProgramsAtEverySize() {
    const QIcon icon = QApplication::windowIcon();
    QVERIFY(!icon.isNull());
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
      QVERIFY2(icon.availableSizes().contains(QSize(size, size)), qPrintable(QString::number(size)));
    }
    // Drawn, not Qt's blank default: the 16 px picture has opaque and see-through pixels.
    const QImage small = icon.pixmap(16, 16).toImage();
    QCOMPARE(small.size(), QSize(16, 16));
    QVERIFY(qAlpha(small.pixel(8, 8)) == 255);
    QVERIFY(qAlpha(small.pixel(0, 0)) < 255);
  }

  // Texts that Qt draws itself follow the Chinese captions.
  void qtsOwnTextsAreChinese() {
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    QLineEdit edit;
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (QAction* action : menu->actions()) texts << action->text().section(u'\t', 0, 0);
    QVERIFY2(texts.contains(QStringLiteral("复制(&C)")), qPrintable(texts.join(u'|')));
  }

  // A file name that looks like markup is shown as it is named, in the real box a user sees.
  void boxesShowTheirTextAsPlainText() {
    const QString text = QStringLiteral("<h1><font color=red>Disk failed</font></h1>.mp3");
    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    QTimer::singleShot(0, [&] {
      QVERIFY(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000));
      QWidget* box = QApplication::activeModalWidget();
      if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        shown = label->text();
        format = label->textFormat();
      }
      QTest::keyClick(box, Qt::Key_Return);
    });
    MessageBoxes::ShowError(nullptr, QStringLiteral("brevanto"), text);
    QCOMPARE(shown, text);
    QCOMPARE(format, Qt::PlainText);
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

BREVANTO_QTEST_MAIN(TApplication, TApplicationTest)

#include "TApplicationTest.moc"
