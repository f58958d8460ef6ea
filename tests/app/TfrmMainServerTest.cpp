// The window against a sound server of the test's own that stops answering, or dies and is
// started again: the window never waits on it longer than a bounded time, says in its status bar
// while there is none, and plays again once a server is there. Its own server, so the shared one of
// scripts/test is never stopped under the other tests.

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "PlaybackTestSupport.h"
#include "QtTestSupport.h"
#include "TApplication.h"
#include "TAudioMedia.h"
#include "TIni.h"
#include "TPaintBox.h"
#include "TestSupport.h"
#include "TfrmMain.h"
#include "WindowTestSupport.h"

using testsupport::CopyFixture;
using testsupport::ScratchDir;

namespace {
const QString kNoServerText = QStringLiteral("没有声音服务器，无法播放");
const QString kNotAnsweringText = QStringLiteral("声音服务器没有响应");
}  // namespace

class TfrmMainServerTest : public windowtest::WindowTest {
  Q_OBJECT

 private slots:
  void initTestCase() {
    if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0) QSKIP("pulseaudio is not installed");
    ::unsetenv("PULSE_SINK");  // the server's own default sink
  }
  void init() {
    server_ = std::make_unique<playback_test::PrivateServer>();
    QVERIFY(server_->Started());
    ::setenv("PULSE_SERVER", server_->Address().c_str(), 1);
    QVERIFY(StartWindow());
  }
  void cleanup() {
    if (server_) server_->Resume();
    window_.reset();  // before its server
    server_.reset();
    EndWindow();
  }

  // A seek while the server is stopped returns within the bound and the window goes on answering;
  // once the server goes on, the track plays from where the click sent it.
  void stoppedServerHoldsTheWindowBriefly() {
    TfrmMain& w = *window_;
    QVERIFY(OpenSong());
    QVERIFY(windowtest::Playing(w));

    server_->Suspend();
    QElapsedTimer answered;
    answered.start();
    QTest::mouseClick(w.PaintBox1, Qt::LeftButton, {}, QPoint(400, 60));
    QTest::keyClick(w.windowHandle(), Qt::Key_F2);  // the mark goes where the click sent it
    QVERIFY2(answered.elapsed() < 2500, qPrintable(QString::number(answered.elapsed())));
    QCOMPARE(w.CurrentMedia->APoint, 400);
    // Known not to answer now: the window does not wait for it again.
    answered.restart();
    QTest::mouseClick(w.PaintBox1, Qt::LeftButton, {}, QPoint(300, 60));
    QTest::mouseClick(w.btnPause, Qt::LeftButton);
    QTest::mouseClick(w.btnPause, Qt::LeftButton);
    QVERIFY2(answered.elapsed() < 1000, qPrintable(QString::number(answered.elapsed())));
    QTRY_COMPARE_WITH_TIMEOUT(w.lblSoundServer->text(), kNotAnsweringText, 1000);
    QVERIFY(w.lblSoundServer->isVisible());
    const std::int32_t sent = 300 * w.CurrentMedia->BytesPerPixel;
    QCOMPARE(w.CurrentMedia->Media->GetBytePosition(), sent);

    server_->Resume();
    QVERIFY(windowtest::Playing(w));
    QVERIFY(w.CurrentMedia->Media->GetBytePosition() > sent);
    QTRY_VERIFY_WITH_TIMEOUT(w.lblSoundServer->isHidden(), 1000);
    QCOMPARE(boxes_->boxes.size(), 0);
  }

  // The server killed mid-play: the status bar says so, Play stays silent, and a track opened
  // meanwhile shows its times. Once a server is there again at the same address, Play plays it,
  // and its times and Cut work.
  void restartedServerPlaysAgain() {
    TfrmMain& w = *window_;
    QVERIFY(OpenSong());
    QVERIFY(windowtest::Playing(w));
    QVERIFY(w.lblSoundServer->isHidden());
    const QString total = w.lblTotalTime->text();

    server_->Kill();
    QTRY_VERIFY_WITH_TIMEOUT(w.lblSoundServer->isVisible(), 3000);
    QCOMPARE(w.lblSoundServer->text(), kNoServerText);
    QTest::mouseClick(w.btnPlay, Qt::LeftButton);
    QVERIFY(!windowtest::Playing(w));
    QVERIFY(OpenSong());
    QCOMPARE(w.lblTotalTime->text(), total);
    QVERIFY(!windowtest::Playing(w));
    QVERIFY(w.lblSoundServer->isVisible());

    QVERIFY(server_->Restart());
    QTest::mouseClick(w.btnPlay, Qt::LeftButton);
    QVERIFY(windowtest::Playing(w));
    QVERIFY(w.lblSoundServer->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(w.lblLapseTime->text() != QStringLiteral("00:00.00"), 3000);
    QCOMPARE(w.lblTotalTime->text(), total);

    // A start mark on the chart's first pixel counts as none, and F3 then sets nothing.
    QTRY_VERIFY_WITH_TIMEOUT(w.CurrentMedia->BytesToPixel(w.CurrentMedia->Media->GetBytePosition()) > 2,
                             3000);
    QTest::keyClick(w.windowHandle(), Qt::Key_F2);
    QVERIFY(w.CurrentMedia->APoint > 0);
    QTest::qWait(1600);
    QTest::keyClick(w.windowHandle(), Qt::Key_F3);
    QVERIFY(w.CurrentMedia->BPoint > w.CurrentMedia->APoint);
    bool named = false;
    AnswerNextModal([&](QDialog* dialog) {
      auto* edit = dialog->findChild<QLineEdit*>("Edit");
      if (!edit) return;
      named = true;
      QTest::keyClicks(edit, "piece");
      QTest::mouseClick(dialog->findChild<QPushButton*>("OK"), Qt::LeftButton);
    });
    QTest::mouseClick(w.btnRedAz3, Qt::LeftButton);
    QVERIFY(named);
    QCOMPARE(boxes_->boxes.size(), 0);
    QVERIFY(QFileInfo(QString::fromStdString(dir_->Path("song/piece.mp3"))).size() > 0);
  }

 private:
  // Opens the 80-second fixture through Open's dialog, typed as a user types; true once shown.
  bool OpenSong() {
    const std::string song = dir_->Path("song.mp3");
    CopyFixture("window_tones_80s.mp3", song);
    const TRedAz3Media* before = window_->CurrentMedia;
    return windowtest::OpenThroughDialog(*window_, song) &&
           QTest::qWaitFor([&] { return window_->CurrentMedia && window_->CurrentMedia != before; }, 10000) &&
           window_->CurrentMedia->FileName == song;
  }

  std::unique_ptr<playback_test::PrivateServer> server_;
};

BREVANTO_QTEST_MAIN(TApplication, TfrmMainServerTest)
#include "TfrmMainServerTest.moc"
