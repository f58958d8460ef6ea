// The window against a sound server of the test's own that stops answering, or dies and is
// started again: the window never waits on it longer than a bounded time, and plays again once a
// server is there. Its own server, so the shared one of scripts/test is never stopped under the
// other tests.

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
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

class TfrmMainServerTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0) QSKIP("pulseaudio is not installed");
    ::unsetenv("PULSE_SINK");  // the server's own default sink
  }
  void init() {
    TApplication::Instance()->UseLanguage(QLocale::Chinese);
    server_ = std::make_unique<playback_test::PrivateServer>();
    QVERIFY(server_->Started());
    ::setenv("PULSE_SERVER", server_->Address().c_str(), 1);
    boxes_ = std::make_unique<BoxRecorder>();
    QFile::remove(QString::fromStdString(DefaultIniFileName()));
    dir_ = std::make_unique<ScratchDir>();
    window_ = std::make_unique<TfrmMain>();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }
  void cleanup() {
    if (server_) server_->Resume();
    window_.reset();
    server_.reset();
    dir_.reset();
    boxes_.reset();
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
    QTest::qWait(300);
    const std::int32_t sent = 300 * w.CurrentMedia->BytesPerPixel;
    QCOMPARE(w.CurrentMedia->Media->GetBytePosition(), sent);

    server_->Resume();
    QVERIFY(windowtest::Playing(w));
    QVERIFY(w.CurrentMedia->Media->GetBytePosition() > sent);
    QCOMPARE(boxes_->boxes.size(), 0);
  }

 private:
  // Opens the 80-second fixture through Open's dialog, typed as a user types; true once shown.
  bool OpenSong() {
    const std::string song = dir_->Path("song.mp3");
    CopyFixture("window_tones_80s.mp3", song);
    bool typed = false;
    int sightings = 0;
    QTimer answer;
    answer.setInterval(20);
    connect(&answer, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog || typed || ++sightings < 3) return;  // only into a dialog that has settled
      typed = true;
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      if (!name) return;
      name->setText(QString::fromStdString(song));
      QTest::keyClick(name, Qt::Key_Return);
    });
    answer.start();
    QTest::mouseClick(window_->tbtnOpen, Qt::LeftButton);
    return typed && QTest::qWaitFor([&] { return window_->CurrentMedia != nullptr; }, 10000) &&
           window_->CurrentMedia->FileName == song;
  }

  std::unique_ptr<playback_test::PrivateServer> server_;
  std::unique_ptr<BoxRecorder> boxes_;
  std::unique_ptr<ScratchDir> dir_;
  std::unique_ptr<TfrmMain> window_;
};

BREVANTO_QTEST_MAIN(TApplication, TfrmMainServerTest)
#include "TfrmMainServerTest.moc"
