// Loads off the window's thread: while a long file is decoded for its chart, the window paints,
// shows how far the load has come, acts on the shown track's keys and clicks, refuses with a
// notice what would change what the load is for, and gives the load up on Esc. For Open, Play
// piece and the rebuild of Settings. The long files are made here from a short fixture.

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "DisplayText.h"
#include "Mp3TestSupport.h"
#include "QtTestSupport.h"
#include "TApplication.h"
#include "TIni.h"
#include "TPaintBox.h"
#include "TUpdownEdit.h"
#include "TestSupport.h"
#include "TfrmMain.h"
#include "TfrmSetup.h"
#include "WindowTestSupport.h"

using testsupport::CopyFixture;
using testsupport::DataPath;
using testsupport::ScratchDir;

namespace {

// The audio frames of a short 44.1 kHz stereo fixture, repeated to about Minutes: a file whose
// chart takes a while to decode. No tag or Info frame lies between the copies.
void WriteLongFile(const std::string& Path, int Minutes) {
  const std::string source = DataPath("export_stereo_44k_3s.mp3");
  const std::vector<std::uint8_t> bytes = testsupport::ReadAll(source);
  std::vector<std::uint8_t> audio;
  double ms = 0;
  for (const mp3test::Mpg123Frame& frame : mp3test::FramesWithMpg123(source)) {
    audio.insert(audio.end(), bytes.begin() + frame.offset, bytes.begin() + frame.offset + frame.bytes);
    ms += 1000.0 * frame.samples / static_cast<double>(frame.rateHz);
  }
  std::vector<std::uint8_t> out;
  for (double total = 0; total < Minutes * 60000.0; total += ms)
    out.insert(out.end(), audio.begin(), audio.end());
  testsupport::WriteAll(Path, out);
}

QString LoadingNotice(const std::string& FileName) {
  return QStringLiteral("正在载入“%1”，请稍候；按Esc键可取消。").arg(PathForDisplay(FileName));
}

}  // namespace

class TfrmMainLoadTest : public windowtest::WindowTest {
  Q_OBJECT

 private slots:
  void initTestCase() {
    BREVANTO_SKIP_WITHOUT_SOUND_SERVER();
    longDir_ = std::make_unique<ScratchDir>();
    long_ = longDir_->Path("long.mp3");
    WriteLongFile(long_, 180);
  }
  void cleanupTestCase() { longDir_.reset(); }
  void init() {
    QVERIFY(StartWindow());
    song_ = dir_->Path("song.mp3");
    CopyFixture("speech_long_pauses.mp3", song_);
  }
  void cleanup() { EndWindow(); }

  // During a long Open: the bar shows, the shown track ticks on and takes its keys and clicks
  // (F2, Pause), and what needs the new track (Cut, Settings, Play piece, another Open) gets a
  // notice. Then the new track is shown, with the steps of Open in their order.
  void openAnswersWhileItLoads() {
    TfrmMain& w = *window_;
    CopyFixture("export_stereo_44k_3s.mp3", dir_->Path("long/piece.mp3"));
    QVERIFY(OpenThroughDialog(song_));
    TRedAz3Media* earlier = w.CurrentMedia;
    int ticks = 0;
    earlier->Media->SetOnUpdate([&](TMyInterfacedObject*) { ++ticks; });
    std::int32_t mark = -2;
    int playStateAfterPause = -1;
    bool barShown = false;
    const std::string longHere = dir_->Path("long.mp3");
    const QString notice = LoadingNotice(longHere);
    std::filesystem::copy_file(long_, longHere);
    QVERIFY(OpenThroughDialog(longHere, [&] {
      barShown = true;
      const int before = ticks;
      QVERIFY(QTest::qWaitFor([&] { return ticks > before; }, 2000));  // the old track ticks on
      QTest::keyClick(w.windowHandle(), Qt::Key_F2);
      mark = earlier->APoint;
      QTest::mouseClick(w.btnPause, Qt::LeftButton);
      playStateAfterPause = earlier->Media->GetPlayState();
      QTest::keyClick(w.windowHandle(), Qt::Key_F5);
      QTest::mouseClick(w.btnSetup, Qt::LeftButton);
      QTest::keyClick(w.windowHandle(), Qt::Key_F8);
      QTest::mouseClick(w.tbtnOpen, Qt::LeftButton);
      QCOMPARE(boxes_->Count(notice), 4);
      QCOMPARE(w.CurrentMedia, earlier);
      QVERIFY(w.Loading());
    }));
    QVERIFY2(barShown, "the load ended before its progress bar showed: the test shows nothing");
    QVERIFY(mark >= 0);
    QCOMPARE(playStateAfterPause, 1);
    QCOMPARE(boxes_->boxes.size(), 4);
    QVERIFY(!w.Loading());
    QVERIFY(!w.pbLoad->isVisible());
    QCOMPARE(w.CurrentMedia->FileName, longHere);
    QCOMPARE(w.SourceMedia.get(), w.CurrentMedia);
    QCOMPARE(w.SegmentFolder, dir_->Path("long"));
    QCOMPARE(w.lbMp3Files->count(), 1);
    QCOMPARE(w.StatusBar1Panels[1]->text(), QString::fromStdString(longHere));
    QCOMPARE(w.CurrentMedia->APoint, -1);
    QCOMPARE(w.CurrentMedia->ChartPixels, w.CurrentMedia->Media->GetLengthMs() / w.MilliSecondsPerPixel);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(Playing());
    // The hot keys work at once on the new track.
    QTest::keyClick(w.windowHandle(), Qt::Key_F2);
    QVERIFY(w.CurrentMedia->APoint >= 0);
  }

  // A track just shown ticks on the next turn of the event loop, not a whole interval after it
  // starts to play: the time shown is already its own, not that of the track shown before.
  void aShownTrackTicksAtOnce() {
    TfrmMain& w = *window_;
    QVERIFY(OpenThroughDialog(song_));
    QTest::mouseClick(w.PaintBox1, Qt::LeftButton, {}, QPoint(600, 60));  // past 10 s of 18.5
    QTRY_VERIFY(!w.lblLapseTime->text().startsWith("00:0"));
    const std::string other = dir_->Path("other.mp3");
    CopyFixture("export_stereo_44k_3s.mp3", other);
    QVERIFY(OpenThroughDialog(other));
    QCOMPARE(w.CurrentMedia->FileName, other);
    QCoreApplication::processEvents();
    QVERIFY2(w.lblLapseTime->text().startsWith("00:00."), qPrintable(w.lblLapseTime->text()));
  }

  // Esc gives a long Open up: the earlier track, its folder and list stay, and it plays on.
  void escCancelsOpen() {
    TfrmMain& w = *window_;
    CopyFixture("export_stereo_44k_3s.mp3", dir_->Path("song/a.mp3"));
    QVERIFY(OpenThroughDialog(song_));
    TRedAz3Media* earlier = w.CurrentMedia;
    const QString total = w.lblTotalTime->text();
    bool barShown = false;
    QVERIFY(OpenThroughDialog(long_, [&] {
      barShown = true;
      QTest::keyClick(w.windowHandle(), Qt::Key_Escape);
    }));
    QVERIFY(barShown);
    QCOMPARE(boxes_->boxes.size(), 0);
    QVERIFY(!w.Loading());
    QVERIFY(!w.pbLoad->isVisible());
    QCOMPARE(w.CurrentMedia, earlier);
    QCOMPARE(w.SourceMedia.get(), earlier);
    QCOMPARE(w.SegmentFolder, dir_->Path("song"));
    QCOMPARE(w.lbMp3Files->count(), 1);
    QCOMPARE(w.lblTotalTime->text(), total);
    QCOMPARE(w.StatusBar1Panels[1]->text(), QString::fromStdString(song_));
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(earlier->Media->GetOnUpdate());
    QVERIFY(Playing());

    // Esc before any file: the guide page stays.
    window_ = std::make_unique<TfrmMain>();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QVERIFY(OpenThroughDialog(long_, [&] { QTest::keyClick(window_->windowHandle(), Qt::Key_Escape); }));
    QVERIFY(!window_->SourceMedia && !window_->CurrentMedia);
    QCOMPARE(window_->Notebook1->currentIndex(), 1);
    QCOMPARE(window_->SegmentFolder, std::string());
  }

  // Play piece of a long piece shows its bar and answers; Esc keeps the source shown. Without Esc
  // the piece is shown once loaded.
  void playPieceLoadsInTheBackground() {
    TfrmMain& w = *window_;
    const std::string piece = dir_->Path("song/long.mp3");
    std::filesystem::create_directories(dir_->Path("song"));
    std::filesystem::copy_file(long_, piece);
    QVERIFY(OpenThroughDialog(song_));
    TRedAz3Media* source = w.CurrentMedia;
    w.lbMp3Files->item(0)->setSelected(true);
    bool barShown = false;
    std::int32_t mark = -2;
    WhileLoading([&] {
      barShown = true;
      QTest::keyClick(w.windowHandle(), Qt::Key_F2);  // the source is still shown and takes it
      mark = source->APoint;
      QTest::keyClick(w.windowHandle(), Qt::Key_Escape);
    });
    QTest::keyClick(w.windowHandle(), Qt::Key_F8);
    QVERIFY(barShown);
    QVERIFY(mark >= 0);
    QVERIFY(!w.SegmentMedia);
    QCOMPARE(w.CurrentMedia, source);
    QVERIFY(Playing());

    barShown = false;
    WhileLoading([&] { barShown = true; });
    QTest::keyClick(w.windowHandle(), Qt::Key_F8);
    QVERIFY(barShown);
    QVERIFY(w.SegmentMedia);
    QCOMPARE(w.CurrentMedia, w.SegmentMedia.get());
    QCOMPARE(w.CurrentMedia->FileName, piece);
    QCOMPARE(boxes_->boxes.size(), 0);
    QVERIFY(Playing());
  }

  // Settings' rebuild of a long source loads in the background too: the shown track is paused and
  // detached meanwhile, so Play is refused with a notice; Esc keeps the old track, which plays on
  // as before the command; without Esc the source comes back at the new scale.
  void settingsRebuildLoadsInTheBackground() {
    TfrmMain& w = *window_;
    QVERIFY(OpenThroughDialog(long_));
    TRedAz3Media* shown = w.CurrentMedia;
    const std::int32_t pixels = shown->ChartPixels;
    bool barShown = false;
    WhileLoading([&] {
      barShown = true;
      QTest::mouseClick(w.btnPlay, Qt::LeftButton);
      QCOMPARE(boxes_->Count(LoadingNotice(long_)), 1);
      QTest::keyClick(w.windowHandle(), Qt::Key_Escape);
    });
    QVERIFY(AnswerSetup("100"));
    QVERIFY(barShown);
    QCOMPARE(w.MilliSecondsPerPixel, 100);
    QCOMPARE(w.CurrentMedia, shown);
    QCOMPARE(w.CurrentMedia->ChartPixels, pixels);
    QVERIFY(shown->Media->GetOnUpdate());
    QVERIFY(Playing());

    barShown = false;
    WhileLoading([&] { barShown = true; });
    QVERIFY(AnswerSetup("200"));
    QVERIFY(barShown);
    QVERIFY(w.SourceMedia);
    QCOMPARE(w.CurrentMedia, w.SourceMedia.get());
    QCOMPARE(w.CurrentMedia->ChartPixels, w.CurrentMedia->Media->GetLengthMs() / 200);
    QCOMPARE(boxes_->boxes.size(), 1);
    QVERIFY(Playing());
  }

 private:
  // Runs `during` once, as soon as a load shows its progress bar.
  void WhileLoading(std::function<void()> during) {
    auto* poll = new QTimer(window_.get());
    poll->setInterval(20);
    connect(poll, &QTimer::timeout, poll, [this, poll, during] {
      if (!window_->Loading() || !window_->pbLoad->isVisible()) return;
      poll->stop();
      poll->deleteLater();
      during();
    });
    poll->start();
  }

  // Opens the file through Open's dialog, typed and entered; `during` runs once while the load
  // shows its progress bar.
  bool OpenThroughDialog(const std::string& path, std::function<void()> during = {}) {
    return windowtest::OpenThroughDialog(*window_, path, [&] {
      if (during) WhileLoading(during);
    });
  }

  // Presses Settings and types the value as a user does, then Enter.
  bool AnswerSetup(const QString& value) {
    bool answered = false;
    AnswerNextModal([&](QDialog* dialog) {
      if (!qobject_cast<TfrmSetup*>(dialog)) return;
      answered = true;
      QTest::keyClicks(QApplication::focusWidget(), value);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    QTest::mouseClick(window_->btnSetup, Qt::LeftButton);
    return answered;
  }

  bool Playing() const { return windowtest::Playing(*window_); }

  std::unique_ptr<ScratchDir> longDir_;
  std::string long_;
  std::string song_;
};

BREVANTO_QTEST_MAIN(TApplication, TfrmMainLoadTest)

#include "TfrmMainLoadTest.moc"
