// The learner's keys on the real window against the test sound server: pause, the sentence moves
// over an LRC file's lines and over the scan's sentences, the ninths, sentence repeat with its
// count and pause, the loop of the marks' range, and the speed.

#include <QApplication>
#include <QCompleter>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>
#include <string>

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
using testsupport::ScratchDir;
using testsupport::WriteText;

namespace {

constexpr const char* kTone = "mpeg1_l3_mono_44k_10s.mp3";  // 10527 ms
constexpr const char* kLrc = "[00:01.00]one\n[00:03.00]two\n[00:05.00]three\n[00:07.00]four\n";
constexpr int kTolMs = 150;  // the clock runs on between a key and the next read

}  // namespace

class TfrmMainLearnerTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
      QSKIP("PULSE_SERVER is not set: these tests play through the private sound server of scripts/test");
    TApplication::Instance()->UseLanguage(QLocale::Chinese);
    boxes_ = std::make_unique<BoxRecorder>();
    QFile::remove(QString::fromStdString(DefaultIniFileName()));
    dir_ = std::make_unique<ScratchDir>();
  }
  void cleanup() {
    window_.reset();
    dir_.reset();
    boxes_.reset();
    QFile::remove(QString::fromStdString(DefaultIniFileName()));
  }

  // Left, Right and Up land on the first millisecond of the LRC file's lines; Right before the
  // first line goes to it; the digits jump to the ninths; Space pauses and goes on.
  void sentenceKeysOverLrcLines() {
    QVERIFY(OpenTone(kLrc));
    TAudioMedia& media = *window_->CurrentMedia->Media;
    Key(Qt::Key_Right);
    QVERIFY(Near(media.GetPositionMs(), 1000));
    Key(Qt::Key_Right);
    QVERIFY(Near(media.GetPositionMs(), 3000));
    QTest::qWait(400);
    Key(Qt::Key_Up);
    QVERIFY(Near(media.GetPositionMs(), 3000));
    Key(Qt::Key_Left);
    QVERIFY(Near(media.GetPositionMs(), 1000));
    Key(Qt::Key_5);
    QVERIFY(Near(media.GetPositionMs(), 10527 * 4 / 9));

    // Space is the Pause button, also with the piece list focused (where it would pick an item).
    window_->lbMp3Files->setFocus();
    Key(Qt::Key_Space);
    QCOMPARE(media.GetPlayState(), std::uint8_t{1});
    Key(Qt::Key_Space);
    QCOMPARE(media.GetPlayState(), std::uint8_t{0});
  }

  // Without an LRC file the sentences are the scan's: the keys move between its starts, the lyric
  // line names the sentence.
  void sentenceKeysOverScannedSentences() {
    CopyFixture("speech_long_pauses.mp3", dir_->Path("talk.mp3"));  // sentences at 0.5, 6.5, 12.5 s
    QVERIFY(Open(dir_->Path("talk.mp3")));
    TAudioMedia& media = *window_->CurrentMedia->Media;
    QTRY_VERIFY_WITH_TIMEOUT(!media.IsScanning(), 10000);
    const TLyricHandle& lyrics = media.GetLyrics();
    QCOMPARE(lyrics.Count(), 3);
    Key(Qt::Key_1);  // back to the start, before the first sentence
    Key(Qt::Key_Right);
    QVERIFY(Near(media.GetPositionMs(), lyrics.GetItem(0).StartMs));
    Key(Qt::Key_Right);
    QVERIFY(Near(media.GetPositionMs(), lyrics.GetItem(1).StartMs));
    QTRY_COMPARE_WITH_TIMEOUT(
        window_->lblLRC->text(),
        QStringLiteral("第 2 句 %1").arg(TfrmMain::FormatPlayTime(lyrics.GetItem(1).StartMs)), 1000);
  }

  // R repeats the sentence as often as the INI says, silent after each play for the INI's share of
  // its length, and the status bar says so; R again ends it.
  void sentenceRepeatWithCountAndPause() {
    {
      TIni ini("");
      ini.Section = "Config";
      ini.WriteInteger("RepeatCount", 2);
      ini.WriteInteger("RepeatPausePercent", 50);
    }
    QVERIFY(OpenTone(kLrc));
    TAudioMedia& media = *window_->CurrentMedia->Media;
    Key(Qt::Key_Right);  // the line [1000, 2999]
    Key(Qt::Key_R);
    QVERIFY(media.GetSentenceRepeat());
    QCOMPARE(window_->lblLearner->text(), QStringLiteral("单句重复 ×2"));
    // The end of the line is met; a second of silence follows, then the line again.
    QTRY_VERIFY_WITH_TIMEOUT(media.InRepeatPause(), 3000);
    QVERIFY(Near(media.GetPositionMs(), 3000));
    QTRY_VERIFY_WITH_TIMEOUT(!media.InRepeatPause(), 1500);
    QVERIFY(Near(media.GetPositionMs(), 1000));
    // After the second play and its pause the next line is the one repeated.
    QTRY_VERIFY_WITH_TIMEOUT(media.GetPositionMs() > 3000 && !media.InRepeatPause(), 4000);
    QVERIFY(media.GetSentenceRepeat());
    QVERIFY(media.GetPositionMs() < 3000 + kTolMs + 200);
    Key(Qt::Key_R);
    QVERIFY(!media.GetSentenceRepeat());
    QCOMPARE(window_->lblLearner->text(), QString());
  }

  // L loops the range between the marks; without both marks it says why and does nothing.
  void loopOfTheMarks() {
    QVERIFY(OpenTone(kLrc));
    TRedAz3Media& track = *window_->CurrentMedia;
    TAudioMedia& media = *track.Media;
    Key(Qt::Key_L);
    QCOMPARE(media.GetABState(), std::uint8_t{0});
    QCOMPARE(window_->lblLearner->text(), QStringLiteral("循环需要起点和终点：请先用F2和F3设置"));

    // The marks as a user sets them: Shift + right click, right click.
    QTest::mouseClick(window_->PaintBox1, Qt::RightButton, Qt::ShiftModifier, QPoint(40, 60));  // 2 s
    QTest::mouseClick(window_->PaintBox1, Qt::RightButton, {}, QPoint(70, 60));                 // 3.5 s
    const std::int32_t a = media.BytesToMs(track.PixelToBytes(track.APoint));
    const std::int32_t b = media.BytesToMs(track.PixelToBytes(track.BPoint));
    Key(Qt::Key_L);
    QCOMPARE(media.GetABState(), std::uint8_t{2});
    QVERIFY(Near(media.GetPositionMs(), a));
    QTRY_VERIFY_WITH_TIMEOUT(window_->lblLearner->text() == QStringLiteral("区间循环 ×3"), 4000);
    // Past B it is back at A.
    QTRY_VERIFY_WITH_TIMEOUT(media.GetPositionMs() > b - 300, 3000);
    QTRY_VERIFY_WITH_TIMEOUT(media.GetPositionMs() < a + 500, 1500);
    Key(Qt::Key_L);
    QCOMPARE(media.GetABState(), std::uint8_t{0});
  }

  // Shift + Left / Right move the mark set last by one frame's milliseconds, Ctrl by ten; the
  // cut then takes the moved time.
  void marksMoveByFrames() {
    QVERIFY(OpenTone(kLrc));
    TRedAz3Media& track = *window_->CurrentMedia;
    QTest::mouseClick(window_->btnPause, Qt::LeftButton);
    Key(Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(window_->lblLearner->text(), QStringLiteral("没有可移动的标记：请先用F2或F3设置"));
    QTest::mouseClick(window_->PaintBox1, Qt::RightButton, Qt::ShiftModifier, QPoint(40, 60));
    const std::int32_t a = track.MarkMs(false);
    // 1152 samples at 44100 Hz: 26.12 ms a frame.
    Key(Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(track.MarkMs(false), a + 26);
    Key(Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(track.MarkMs(false), a + 26 + 261);
    QCOMPARE(track.APoint, track.BytesToPixel(track.Media->MsToBytes(a + 287)));
    Key(Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(track.MarkMs(false), a + 261);
    // The end mark, once set, is the one moved.
    QTest::mouseClick(window_->PaintBox1, Qt::RightButton, {}, QPoint(100, 60));
    const std::int32_t b = track.MarkMs(true);
    Key(Qt::Key_Left, Qt::ControlModifier);
    QCOMPARE(track.MarkMs(true), b - 261);
    QCOMPARE(track.MarkMs(false), a + 261);
    // A mark set again on the chart loses its finer time.
    QTest::mouseClick(window_->PaintBox1, Qt::RightButton, Qt::ShiftModifier, QPoint(40, 60));
    QCOMPARE(track.MarkMs(false), a);
  }

  // + and - halve and double the scale within 20..1000, as Settings would set it, kept in the INI.
  void plusAndMinusStepTheScale() {
    CopyFixture("window_tones_80s.mp3", dir_->Path("tones.mp3"));  // 1600 pixels wide at 50
    QVERIFY(Open(dir_->Path("tones.mp3")));
    QCOMPARE(window_->MilliSecondsPerPixel, 50);
    const std::int32_t wide = window_->CurrentMedia->ChartPixels;
    Key(Qt::Key_Plus, Qt::ShiftModifier);
    QTRY_COMPARE_WITH_TIMEOUT(window_->MilliSecondsPerPixel, 25, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(
        window_->CurrentMedia != nullptr && window_->CurrentMedia->ChartPixels == 2 * wide, 5000);
    {
      TIni ini("");
      ini.Section = "Config";
      QCOMPARE(ini.ReadInteger("MiliSecondsPerPixel"), 25);
    }
    Key(Qt::Key_Plus, Qt::ShiftModifier);
    QTRY_COMPARE_WITH_TIMEOUT(window_->MilliSecondsPerPixel, 20, 5000);
    Key(Qt::Key_Plus, Qt::ShiftModifier);
    QCOMPARE(window_->MilliSecondsPerPixel, 20);
    QCOMPARE(window_->lblLearner->text(), QStringLiteral("像素毫秒数已是20"));
    for (int i = 0; i < 7; ++i) {
      Key(Qt::Key_Minus);
      QTest::qWait(200);
    }
    QTRY_COMPARE_WITH_TIMEOUT(window_->MilliSecondsPerPixel, 1000, 5000);
    QVERIFY(windowtest::Playing(*window_));
  }

  // The Settings rows of the repeat, typed as a user types: Tab to the count, then to the pause;
  // OK stores both and the shown track repeats by them at once.
  void settingsRowsOfTheRepeat() {
    QVERIFY(OpenTone(kLrc));
    bool answered = false;
    AnswerNextModal([&](QDialog* dialog) {
      auto* setup = qobject_cast<TfrmSetup*>(dialog);
      if (!setup) return;
      answered = true;
      const auto tabTo = [&](TUpdownEdit* edit) {
        for (int i = 0; i < 12 && QApplication::focusWidget() != edit->Edit; ++i)
          QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return QApplication::focusWidget() == edit->Edit;
      };
      if (!tabTo(setup->edtRepeatCount)) return;
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(QApplication::focusWidget(), "5");
      if (!tabTo(setup->edtRepeatPause)) return;
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(QApplication::focusWidget(), "120");
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    QTest::mouseClick(window_->btnSetup, Qt::LeftButton);
    QVERIFY(answered);
    QTRY_VERIFY_WITH_TIMEOUT(window_->CurrentMedia != nullptr && windowtest::Playing(*window_), 5000);
    QCOMPARE(window_->CurrentMedia->Media->GetRepeatCount(), 5);
    QCOMPARE(window_->CurrentMedia->Media->GetRepeatPausePercent(), 120);
    TIni ini("");
    ini.Section = "Config";
    QCOMPARE(ini.ReadInteger("RepeatCount"), 5);
    QCOMPARE(ini.ReadInteger("RepeatPausePercent"), 120);
  }

  // [ and ] step the speed by 10 % within 50..150 %, Backspace goes back to 100 %, shown after the
  // repeat's text. Positions stay in the file's time line: at 70 % a second moves 0.7 s on, and a
  // mark set at 70 % is the one set there at 100 %.
  void bracketsStepTheSpeed() {
    QVERIFY(OpenTone(kLrc));
    TRedAz3Media& track = *window_->CurrentMedia;
    TAudioMedia& media = *track.Media;
    for (int i = 0; i < 3; ++i) Key(Qt::Key_BracketLeft);
    QCOMPARE(media.GetTempoPercent(), 70);
    QCOMPARE(window_->lblLearner->text(), QStringLiteral("速度 70%"));
    Key(Qt::Key_2);
    QElapsedTimer clock;
    clock.start();
    const std::int32_t from = media.GetPositionMs();
    QTest::qWait(1000);
    QVERIFY(Near(media.GetPositionMs(), from + static_cast<std::int32_t>(clock.elapsed() * 7 / 10)));
    Key(Qt::Key_R);
    QCOMPARE(window_->lblLearner->text(), QStringLiteral("单句重复 ×3  速度 70%"));
    Key(Qt::Key_R);

    Key(Qt::Key_Space);
    QCOMPARE(media.GetPlayState(), std::uint8_t{1});
    Key(Qt::Key_F2);
    const std::int32_t slow = track.MarkMs(false);
    Key(Qt::Key_Backspace);
    QCOMPARE(media.GetTempoPercent(), 100);
    QCOMPARE(window_->lblLearner->text(), QString());
    Key(Qt::Key_F2);
    QCOMPARE(track.MarkMs(false), slow);

    for (int i = 0; i < 7; ++i) Key(Qt::Key_BracketRight);
    QCOMPARE(media.GetTempoPercent(), 150);
    QCOMPARE(window_->lblLearner->text(), QStringLiteral("速度 150%"));
    for (int i = 0; i < 12; ++i) Key(Qt::Key_BracketLeft);
    QCOMPARE(media.GetTempoPercent(), 50);
    Key(Qt::Key_Space);
    QVERIFY(windowtest::Playing(*window_));
  }

 private:
  bool OpenTone(const std::string& lrc) {
    CopyFixture(kTone, dir_->Path("tone.mp3"));
    WriteText(dir_->Path("tone.lrc"), lrc);
    return Open(dir_->Path("tone.mp3"));
  }

  // A new window, the file opened through Open's dialog with its name typed, playing.
  bool Open(const std::string& path) {
    window_ = std::make_unique<TfrmMain>();
    window_->show();
    if (!QTest::qWaitForWindowExposed(window_.get())) return false;
    if (!windowtest::OpenThroughDialog(*window_, path)) return false;
    if (!QTest::qWaitFor(
            [&] { return window_->CurrentMedia != nullptr && window_->CurrentMedia->FileName == path; },
            10000))
      return false;
    return windowtest::Playing(*window_);
  }

  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(window_->windowHandle(), key, modifiers);
    QTest::qWait(30);
  }

  static bool Near(std::int32_t ms, std::int32_t expected) {
    if (std::abs(ms - expected) <= kTolMs) return true;
    qWarning("position %d, expected %d", ms, expected);
    return false;
  }

  std::unique_ptr<BoxRecorder> boxes_;
  std::unique_ptr<ScratchDir> dir_;
  std::unique_ptr<TfrmMain> window_;
};

BREVANTO_QTEST_MAIN(TApplication, TfrmMainLearnerTest)
#include "TfrmMainLearnerTest.moc"
