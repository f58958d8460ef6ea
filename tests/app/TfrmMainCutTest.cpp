// The window's Cut and Settings commands on real files against the test sound server, their
// dialogs answered as a user does: the checks before the name is asked, the pieces written and
// listed, the names refused, the failures that leave the list and the folder as they were, and the
// rebuild of both tracks at a new scale with OK, or none with Cancel.

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MessageBoxes.h"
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

namespace fs = std::filesystem;
using mp3test::PieceWithMpg123;  // what a cut must hold, found without the cutter's own walk
using testsupport::CopyFixture;
using testsupport::DataPath;
using testsupport::ReadAll;
using testsupport::ScratchDir;
using testsupport::WriteAll;
using windowtest::Items;
using windowtest::Selected;

class TfrmMainCutTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
      QSKIP("PULSE_SERVER is not set: these tests play through the private sound server of scripts/test");
    boxes_ = std::make_unique<BoxRecorder>();
    RemoveIni();
    dir_ = std::make_unique<ScratchDir>();
    NewWindow();
  }
  void cleanup() {
    window_.reset();
    RemoveIni();
    dir_.reset();
    boxes_.reset();
  }

  // Each check ends the command with its notice before any name is asked; an end mark at pixel 0
  // counts as unset, a start mark there does not.
  void checksBeforeTheName() {
    TfrmMain& w = *window_;
    QTest::keyClick(w.windowHandle(), Qt::Key_F5);
    QCOMPARE(LastNotice(), QStringLiteral("请选择需要剪取的MP3文件！"));

    const std::string song = OpenSong();
    TRedAz3Media& track = *w.CurrentMedia;
    struct Marks {
      int a, b;
    };
    for (const Marks marks : {Marks{-1, -1}, Marks{-1, 300}, Marks{100, -1}, Marks{100, 0}}) {
      track.APoint = marks.a;
      track.BPoint = marks.b;
      QTest::mouseClick(w.btnRedAz3, Qt::LeftButton);
      QCOMPARE(LastNotice(), QStringLiteral("请选择需要剪取的区间！"));
    }
    track.APoint = 0;
    track.BPoint = 10;
    QTest::keyClick(w.windowHandle(), Qt::Key_F5);
    QCOMPARE(LastNotice(), QStringLiteral("剪取的片段不能少于1000毫秒！"));
    QCOMPARE(boxes_->boxes.size(), 6);
    QVERIFY(!fs::exists(dir_->Path("song")));
    QVERIFY(Playing());
  }

  // 1000 ms apart is refused, 1001 ms apart is cut; marks in either order cut the same range.
  void rangeBoundsAndOrder() {
    TfrmMain& w = *window_;
    const std::string song = OpenSong();
    TRedAz3Media& track = *w.CurrentMedia;
    const auto [a1000, b1000] = PixelsApart(1000);
    const auto [a1001, b1001] = PixelsApart(1001);
    QVERIFY(a1000 >= 0 && a1001 >= 0);

    track.APoint = a1000;
    track.BPoint = b1000;
    QTest::mouseClick(w.btnRedAz3, Qt::LeftButton);
    QCOMPARE(LastNotice(), QStringLiteral("剪取的片段不能少于1000毫秒！"));

    track.APoint = a1001;
    track.BPoint = b1001;
    QVERIFY(CutAs("short"));
    QCOMPARE(boxes_->boxes.size(), 1);
    const std::string piece = dir_->Path("song/short.mp3");
    QCOMPARE(ReadAll(piece), PieceWithMpg123(song, Ms(a1001), 1001));

    // End before start: the same piece as start before end.
    const int early = PixelAt(8000), late = PixelAt(12000);
    track.APoint = late;
    track.BPoint = early;
    QVERIFY(CutAs("backwards"));
    track.APoint = early;
    track.BPoint = late;
    QVERIFY(CutAs("forwards"));
    const std::vector<std::uint8_t> expected = PieceWithMpg123(song, Ms(early), Ms(late) - Ms(early));
    QVERIFY(expected.size() > 4000);  // four seconds of speech
    QCOMPARE(ReadAll(dir_->Path("song/backwards.mp3")), expected);
    QCOMPARE(ReadAll(dir_->Path("song/forwards.mp3")), expected);
    QCOMPARE(ReadAll(song), ReadAll(DataPath("speech_long_pauses.mp3")));

    // The cut leaves the marks, the track and its playback alone.
    QCOMPARE(w.CurrentMedia, w.SourceMedia.get());
    QCOMPARE(track.APoint, early);
    QCOMPARE(track.BPoint, late);
    QVERIFY(Playing());
    QCOMPARE(boxes_->boxes.size(), 1);

    // The piece decodes, and plays for the range's length.
    QVERIFY(std::abs(PieceLengthMs("song/forwards.mp3") - (Ms(late) - Ms(early))) < 60);
  }

  // The same name twice: one item, selected, holding the second cut. Names compare exactly, so
  // CHORUS beside chorus is a second piece. A piece shown: its own name is refused, another name
  // goes to the source's piece folder, cut from the piece with the piece's marks.
  void namesInThePieceFolder() {
    TfrmMain& w = *window_;
    const std::string song = OpenSong();
    SetRange(2000, 6000);
    QVERIFY(CutAs("chorus"));
    SetRange(9000, 12000);
    QVERIFY(CutAs("chorus"));
    const QString chorus = QString::fromStdString(dir_->Path("song/chorus.mp3"));
    QCOMPARE(Items(w.lbMp3Files), QStringList{chorus});
    QCOMPARE(Selected(w.lbMp3Files), chorus);
    QCOMPARE(ReadAll(chorus.toStdString()),
             PieceWithMpg123(song, Ms(PixelAt(9000)), Ms(PixelAt(12000)) - Ms(PixelAt(9000))));

    QVERIFY(CutAs("CHORUS"));
    const QString upper = QString::fromStdString(dir_->Path("song/CHORUS.mp3"));
    QCOMPARE(Items(w.lbMp3Files), QStringList({upper, chorus}));  // in its place, not appended
    QCOMPARE(Selected(w.lbMp3Files), upper);
    QCOMPARE(ReadAll(chorus.toStdString()).size(), ReadAll(upper.toStdString()).size());

    // A name in Chinese is kept as typed.
    QVERIFY(CutAs(QStringLiteral("副歌")));
    QVERIFY(fs::exists(dir_->Path("song/副歌.mp3")));

    // The piece shown, marks over its first two seconds and more.
    w.lbMp3Files->setCurrentRow(0);
    QTest::keyClick(w.windowHandle(), Qt::Key_F8);
    QCOMPARE(w.CurrentMedia, w.SegmentMedia.get());
    const std::string shown = w.SegmentMedia->FileName;
    SetRange(0, 1500);
    QVERIFY(CutAs(QString::fromStdString(fs::path(shown).stem().string())));
    QCOMPARE(LastNotice(), QStringLiteral("保存的文件不能与正在播放的文件同名！"));
    QVERIFY(CutAs("of the piece"));
    QCOMPARE(ReadAll(dir_->Path("song/of the piece.mp3")),
             PieceWithMpg123(shown, Ms(w.CurrentMedia->APoint),
                             Ms(w.CurrentMedia->BPoint) - Ms(w.CurrentMedia->APoint)));
    QVERIFY(!fs::exists(dir_->Path("song/chorus")));
    QCOMPARE(w.lbMp3Files->count(), 4);
    QCOMPARE(boxes_->boxes.size(), 1);
  }

  // Names as users type them: a typed ".mp3" ending, in any case, is not doubled; a name that
  // would pass the file systems' 255 bytes with ".mp3" is refused at once, in the window's words.
  void namesAsUsersTypeThem() {
    TfrmMain& w = *window_;
    OpenSong();
    SetRange(2000, 6000);
    const std::string longest(251, 'n');
    for (const QString& name :
         {QStringLiteral("verse.mp3"), QStringLiteral("Bridge.MP3"), QString::fromStdString(longest)})
      QVERIFY(CutAs(name));
    QCOMPARE(ScratchDir::NamesIn(dir_->Path("song")),
             (std::vector<std::string>{"Bridge.MP3", longest + ".mp3", "verse.mp3"}));
    QCOMPARE(boxes_->boxes.size(), 0);
    // 252 bytes, and 84 Chinese characters of three bytes each: one byte too many either way.
    for (const QString& name : {QString(252, u'n'), QStringLiteral("歌").repeated(84)}) {
      QVERIFY(CutAs(name));
      QCOMPARE(LastNotice(), QStringLiteral("文件名太长：连同“.mp3”最多255个字节！"));
    }
    QCOMPARE(w.lbMp3Files->count(), 3);
  }

  // A link in the piece folder to a file outside it is not listed, and a Cut under its name puts
  // the piece in its place: the file it points to stays as it was, a dangling one's is never made.
  // A link to a piece in the folder is listed. The hidden files a killed Cut left go with the next
  // Cut; other hidden files stay.
  void linksAndLeftoversInThePieceFolder() {
    TfrmMain& w = *window_;
    const std::vector<std::uint8_t> victim = {'k', 'e', 'e', 'p'};
    WriteAll(dir_->Path("victim.mp3"), victim);
    fs::create_directories(dir_->Path("song"));
    WriteAll(dir_->Path("song/kept.mp3"), victim);
    fs::create_symlink("../victim.mp3", dir_->Path("song/outside.mp3"));
    fs::create_symlink("../nowhere.mp3", dir_->Path("song/dangling.mp3"));
    fs::create_symlink("kept.mp3", dir_->Path("song/alias.mp3"));
    WriteAll(dir_->Path("song/.old.mp3.0123456789ab.part"), {'o'});
    WriteAll(dir_->Path("song/.notes.txt.0123456789ab.part"), {'n'});
    const std::string song = OpenSong();
    const auto listed = [&](const char* name) { return QString::fromStdString(dir_->Path(name)); };
    const auto sortedItems = [&] {  // listed in the folder's order
      QStringList items = Items(w.lbMp3Files);
      items.sort();
      return items;
    };
    QCOMPARE(sortedItems(), QStringList({listed("song/alias.mp3"), listed("song/kept.mp3")}));

    SetRange(2000, 6000);
    QVERIFY(CutAs("outside"));
    QVERIFY(CutAs("dangling"));
    const std::vector<std::uint8_t> piece =
        PieceWithMpg123(song, Ms(PixelAt(2000)), Ms(PixelAt(6000)) - Ms(PixelAt(2000)));
    for (const char* name : {"song/outside.mp3", "song/dangling.mp3"}) {
      QVERIFY(!fs::is_symlink(dir_->Path(name)));
      QCOMPARE(ReadAll(dir_->Path(name)), piece);
    }
    QCOMPARE(ReadAll(dir_->Path("victim.mp3")), victim);
    QVERIFY(!fs::exists(dir_->Path("nowhere.mp3")));
    QCOMPARE(ScratchDir::NamesIn(dir_->Path("song")),
             std::vector<std::string>(
                 {".notes.txt.0123456789ab.part", "alias.mp3", "dangling.mp3", "kept.mp3", "outside.mp3"}));
    QCOMPARE(sortedItems(), QStringList({listed("song/alias.mp3"), listed("song/dangling.mp3"),
                                         listed("song/kept.mp3"), listed("song/outside.mp3")}));
    QCOMPARE(boxes_->boxes.size(), 0);
  }

  // Names that would leave the folder, end early or make a hidden file: a notice, nothing written.
  // Cancel: nothing at all, not even the folder.
  void namesRefusedAndCancel() {
    TfrmMain& w = *window_;
    OpenSong();
    SetRange(2000, 6000);
    QVERIFY(AnswerName({}, false));
    QCOMPARE(boxes_->boxes.size(), 0);
    QVERIFY(!fs::exists(dir_->Path("song")));

    const QString refused =
        QStringLiteral("请输入有效的文件名：不能为空，不能以“.”开头，也不能含有“/”或空字符！");
    for (const QString& name : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../up"),
                                QStringLiteral("sub/x"), QStringLiteral("/abs"), QStringLiteral(".hidden"),
                                QStringLiteral("a") + QChar(0) + QStringLiteral("b")}) {
      boxes_->boxes.clear();
      QVERIFY(CutAs(name));
      QCOMPARE(LastNotice(), refused);
    }
    QVERIFY(!fs::exists(dir_->Path("song")));
    QVERIFY(!fs::exists(dir_->Path("up.mp3")));
    QCOMPARE(w.lbMp3Files->count(), 0);
  }

  // The name dialog as the Cut command shows it.
  void nameDialog() {
    OpenSong();
    SetRange(2000, 6000);
    QString caption, prompt, ok, cancel;
    int maxLength = 0;
    AnswerNextModal([&](QDialog* dialog) {
      caption = dialog->windowTitle();
      ok = dialog->findChild<QPushButton*>("OK")->text();
      cancel = dialog->findChild<QPushButton*>("Cancel")->text();
      prompt = dialog->findChild<QLabel*>("Prompt")->text();
      auto* edit = dialog->findChild<QLineEdit*>("Edit");
      maxLength = edit->maxLength();
      QVERIFY(edit->text().isEmpty());
      QTest::mouseClick(dialog->findChild<QPushButton*>("Cancel"), Qt::LeftButton);
    });
    QTest::mouseClick(window_->btnRedAz3, Qt::LeftButton);
    QCOMPARE(caption, QStringLiteral("请输入文件名"));
    QCOMPARE(prompt, QStringLiteral("文件名："));
    QCOMPARE(maxLength, 255);
    // The buttons as the guide names them (they had read Qt's 确定 while the guide said “OK”).
    QCOMPARE(ok, QStringLiteral("确定"));
    QCOMPARE(cancel, QStringLiteral("取消"));
    QVERIFY(window_->memIntroduction->toPlainText().contains(QStringLiteral("点击“确定”按钮")));
  }

  // A piece folder that cannot be made, a target that cannot be created, a source gone since it
  // was loaded: the error box, the list as it was, nothing left behind; an earlier piece of that
  // name stays whole.
  void cutFailures() {
    TfrmMain& w = *window_;
    const std::string song = OpenSong();
    SetRange(2000, 6000);
    QVERIFY(CutAs("kept"));
    const std::vector<std::uint8_t> kept = ReadAll(dir_->Path("song/kept.mp3"));
    const QStringList listed = Items(w.lbMp3Files);

    fs::create_directories(dir_->Path("song/dir.mp3"));
    QVERIFY(CutAs("dir"));
    QCOMPARE(boxes_->boxes.size(), 1);
    QCOMPARE(boxes_->boxes[0].icon, QMessageBox::Critical);
    QVERIFY2(boxes_->boxes[0].text.contains("Cannot create file"), qPrintable(boxes_->boxes[0].text));
    QCOMPARE(Items(w.lbMp3Files), listed);

    // The source gone: nothing opened, nothing written, the earlier piece untouched.
    fs::rename(song, dir_->Path("moved.mp3"));
    boxes_->boxes.clear();
    QVERIFY(CutAs("kept"));
    QCOMPARE(boxes_->boxes.size(), 1);
    QVERIFY2(boxes_->boxes[0].text.contains("Cannot open file"), qPrintable(boxes_->boxes[0].text));
    QCOMPARE(ReadAll(dir_->Path("song/kept.mp3")), kept);
    QCOMPARE(Items(w.lbMp3Files), listed);
    fs::rename(dir_->Path("moved.mp3"), song);

    // The piece folder's place taken by a file. The list follows the folder going, as it follows
    // every change there, before the cut is tried.
    fs::remove_all(dir_->Path("song"));
    testsupport::WriteAll(dir_->Path("song"), {1, 2, 3});
    QTRY_VERIFY_WITH_TIMEOUT(Items(w.lbMp3Files).isEmpty(), 5000);
    boxes_->boxes.clear();
    QVERIFY(CutAs("new"));
    QCOMPARE(boxes_->boxes.size(), 1);
    QVERIFY2(boxes_->boxes[0].text.contains("Cannot create folder"), qPrintable(boxes_->boxes[0].text));
    QTest::qWait(200);  // a refresh the failed cut might have set off
    QVERIFY(Items(w.lbMp3Files).isEmpty());
    QCOMPARE(ScratchDir::NamesIn(dir_->Path("")), (std::vector<std::string>{"song", "song.mp3"}));
    QVERIFY(Playing());
  }

  // The source gone bad after it was opened, at the cut, which opens it again: the box tells the
  // file and the reason, as the companion does, and a piece folder made for the piece goes with
  // it. A source since cut off inside its last frame is no failure: the whole frames are cut.
  void cutFailureNamesTheFileAndTheReason() {
    struct Case {
      const char* what;
      std::function<void(const std::string& song)> spoil;
      std::string text;  // of the box; empty: the cut succeeds
    };
    const std::string songPath = dir_->Path("song.mp3");
    const std::vector<Case> cases = {
        {"a folder in the source's place",
         [](const std::string& song) {
           fs::remove(song);
           fs::create_directory(song);
         },
         "Cannot open file \"" + songPath + "\". Is a directory"},
        {"a free-format file in the source's place",
         [](const std::string& song) {
           fs::remove(song);
           CopyFixture("mpeg1_l3_freeformat.mp3", song);
         },
         "free-format MP3 is not supported"},
        {"the source cut off inside its last frame",
         [](const std::string& song) { fs::resize_file(song, fs::file_size(song) - 50); }, ""},
    };
    for (const Case& c : cases) {
      if (fs::is_directory(songPath)) fs::remove(songPath);
      fs::remove_all(dir_->Path("song"));
      boxes_->boxes.clear();
      const std::string song = OpenSong();
      const std::int32_t lengthMs = window_->CurrentMedia->Media->GetLengthMs();
      window_->CurrentMedia->APoint = PixelAt(lengthMs - 3000);
      window_->CurrentMedia->BPoint = PixelAt(lengthMs) + 5;
      const std::int32_t fromMs = Ms(window_->CurrentMedia->APoint);
      const std::int32_t toMs = Ms(window_->CurrentMedia->BPoint);
      c.spoil(song);
      QVERIFY2(CutAs("end"), c.what);
      if (c.text.empty()) {
        QVERIFY2(boxes_->boxes.isEmpty(), c.what);
        const std::vector<std::uint8_t> piece = ReadAll(dir_->Path("song/end.mp3"));
        QVERIFY2(!piece.empty(), c.what);
        QVERIFY2(piece == PieceWithMpg123(song, fromMs, toMs - fromMs), c.what);
        continue;
      }
      QCOMPARE(boxes_->boxes.size(), 1);
      QCOMPARE(boxes_->boxes[0].icon, QMessageBox::Critical);
      QCOMPARE(boxes_->boxes[0].title, window_->windowTitle());  // the window's caption, not "brevanto"
      QCOMPARE(boxes_->boxes[0].text, QString::fromStdString(c.text));
      QVERIFY2(!fs::exists(dir_->Path("song/end.mp3")), c.what);
      QVERIFY2(!fs::exists(dir_->Path("song")), c.what);  // made for the piece, gone with it
    }
  }

  // Without a sound server only the sound is missing: the length shows, marks set by mouse get
  // their times, and Cut writes the range (every time had read -1000 ms, so every Cut was refused
  // as shorter than a second).
  void cutWithoutSoundServer() {
    boxes_->boxes.clear();
    // For the whole test: Open and Play look for a server again.
    testsupport::ScopedEnv noServer("PULSE_SERVER", "unix:/nonexistent");
    NewWindow();
    QCOMPARE(boxes_->boxes.size(), 1);  // the start-up error
    TfrmMain& w = *window_;
    const std::string song = OpenSong();
    QVERIFY(w.CurrentMedia);
    QCOMPARE(w.CurrentMedia->Media->GetChannel(), AudioLib::Handle{0});
    QVERIFY(!w.lblSoundServer->isHidden());  // the status bar tells why nothing plays
    const std::int32_t length = w.CurrentMedia->Media->GetLengthMs();
    QVERIFY2(length > 18000 && length < 19000, qPrintable(QString::number(length)));
    QCOMPARE(w.lblTotalTime->text(), TfrmMain::FormatPlayTime(length));

    const int from = PixelAt(3000), to = PixelAt(9000);
    QTest::mouseClick(w.PaintBox1, Qt::RightButton, Qt::ShiftModifier, QPoint(from, 60));
    QTest::mouseClick(w.PaintBox1, Qt::RightButton, {}, QPoint(to, 60));
    QCOMPARE(QPoint(w.CurrentMedia->APoint, w.CurrentMedia->BPoint), QPoint(from, to));
    QVERIFY(std::abs(Ms(from) - 3000) < 200 && std::abs(Ms(to) - 9000) < 200);
    QVERIFY(CutAs("piece"));
    QCOMPARE(boxes_->boxes.size(), 1);
    const std::vector<std::uint8_t> expected = PieceWithMpg123(song, Ms(from), Ms(to) - Ms(from));
    QVERIFY(expected.size() > 4000);
    QCOMPARE(ReadAll(dir_->Path("song/piece.mp3")), expected);
    QCOMPARE(Selected(w.lbMp3Files), QString::fromStdString(dir_->Path("song/piece.mp3")));
  }

  // OK with the source playing, marks set and a piece loaded: both tracks rebuilt at the new
  // scale, the source shown again from its start without marks, the value stored; a track paused
  // before OK plays after it.
  // The player-ready box, clicked in Settings, is kept in the INI (in a new window too), and Cut
  // then makes a piece that a gapless player plays as exactly the marked range; unticked, Cut
  // makes the plain piece again.
  void settingsPlayerReadyPieces() {
    const std::string song = OpenSong();
    const auto toggle = [&] { QTest::mouseClick(window_->frmSetup->cbPlayerReady, Qt::LeftButton); };
    QVERIFY(AnswerSetup({}, true, toggle));
    QCOMPARE(StoredFlag("PlayerReadyPieces"), 1);
    QCOMPARE(StoredScale(), 50);

    NewWindow();
    window_->OpenFile(song);
    bool shownTicked = false;
    QVERIFY(AnswerSetup({}, false, [&] { shownTicked = window_->frmSetup->cbPlayerReady->isChecked(); }));
    QVERIFY(shownTicked);
    SetRange(6000, 9000);
    const std::int32_t from = Ms(window_->CurrentMedia->APoint), to = Ms(window_->CurrentMedia->BPoint);
    QVERIFY(CutAs("ready"));
    const std::string ready = dir_->Path("song/ready.mp3");
    const std::vector<std::uint8_t> bytes = ReadAll(ready);
    QVERIFY(bytes.size() > 10 && std::string(bytes.begin(), bytes.begin() + 3) == "ID3");
    const std::string text(bytes.begin(), bytes.end());
    QVERIFY(text.find("Info") != std::string::npos || text.find("Xing") != std::string::npos);
    // 22050 Hz mono: the marked milliseconds to the sample.
    QCOMPARE(DecodedBytes(ready), static_cast<long>(std::floor((to - from) * 22.05 + 0.5)) * 2);

    QVERIFY(AnswerSetup({}, true, toggle));
    QCOMPARE(StoredFlag("PlayerReadyPieces"), 0);
    SetRange(6000, 9000);  // the source was rebuilt at OK, without marks
    QVERIFY(CutAs("plain"));
    QCOMPARE(ReadAll(dir_->Path("song/plain.mp3")), PieceWithMpg123(song, from, to - from));
  }

  // A source whose frames borrow no bytes (Layer II) gets its frames as they are with the tags,
  // and the status bar says why the piece is not the cleaned one the box asked for.
  void playerReadyFallbackIsTold() {
    // Layer II frames stand alone, so six copies of the half-second fixture play as one file.
    const std::string layer2 = dir_->Path("layer2.mp3");
    CopyFixture("mpeg1_l2_stereo.mp2", layer2);
    const std::vector<std::uint8_t> once = ReadAll(layer2);
    std::vector<std::uint8_t> six;
    for (int i = 0; i < 6; ++i) six.insert(six.end(), once.begin(), once.end());
    WriteAll(layer2, six);
    QVERIFY(
        AnswerSetup({}, true, [&] { QTest::mouseClick(window_->frmSetup->cbPlayerReady, Qt::LeftButton); }));
    window_->OpenFile(layer2);
    QVERIFY(window_->CurrentMedia);
    SetRange(200, 2500);
    QVERIFY(CutAs("piece"));
    const std::vector<std::uint8_t> bytes = ReadAll(dir_->Path("layer2/piece.mp3"));
    QVERIFY(bytes.size() > 1000 && std::string(bytes.begin(), bytes.begin() + 3) == "ID3");
    QCOMPARE(window_->lblLearner->text(),
             QStringLiteral("不是 Layer III 的文件：片段按原样整帧写出，只加了标签"));
  }

  void settingsOkRebuildsBoth() {
    TfrmMain& w = *window_;
    OpenLongAndItsPiece(false);
    TRedAz3Media* oldSource = w.SourceMedia.get();
    TRedAz3Media* oldPiece = w.SegmentMedia.get();
    const int before = w.PaintBox1->width();
    QVERIFY(before > 1600);  // 80 s at 50 ms a pixel, wider than the view
    oldSource->APoint = 100;
    oldSource->BPoint = 400;
    oldSource->Media->SetPositionMs(30000);

    QVERIFY(AnswerSetup("25", true));
    QCOMPARE(w.MilliSecondsPerPixel, 25);
    QCOMPARE(StoredScale(), 25);
    QVERIFY(w.SourceMedia.get() != oldSource);
    QVERIFY(w.SegmentMedia.get() != oldPiece);
    QCOMPARE(w.CurrentMedia, w.SourceMedia.get());
    QVERIFY(std::abs(w.PaintBox1->width() - 2 * before) <= 2);
    QCOMPARE(w.CurrentMedia->APoint, -1);
    QCOMPARE(w.CurrentMedia->BPoint, -1);
    QVERIFY(w.CurrentMedia->Media->GetPositionMs() < 5000);
    QVERIFY(w.CurrentMedia->Media->GetOnUpdate());
    QVERIFY(w.SegmentMedia->Media->GetPlayState() != 0);  // only the shown track plays
    QVERIFY(Playing());

    // The piece shown: shown again after OK, rebuilt, and the source rebuilt too.
    QTest::keyClick(w.windowHandle(), Qt::Key_F8);
    oldSource = w.SourceMedia.get();
    oldPiece = w.SegmentMedia.get();
    QVERIFY(AnswerSetup("100", true));
    QVERIFY(w.SourceMedia.get() != oldSource);
    QVERIFY(w.SegmentMedia.get() != oldPiece);
    QCOMPARE(w.CurrentMedia, w.SegmentMedia.get());
    QVERIFY(!w.SourceMedia->Media->GetOnUpdate());
    QVERIFY(Playing());

    // Paused before OK: the rebuilt track plays all the same, from its start.
    QTest::mouseClick(w.btnPause, Qt::LeftButton);
    QCOMPARE(w.CurrentMedia->Media->GetPlayState(), 1);
    oldPiece = w.SegmentMedia.get();
    QVERIFY(AnswerSetup("50", true));
    QVERIFY(w.SegmentMedia.get() != oldPiece);
    QCOMPARE(w.CurrentMedia, w.SegmentMedia.get());
    QVERIFY(Playing());
    QCOMPARE(boxes_->boxes.size(), 0);
  }

  // Cancel: the track playing plays on from where it was, a paused one stays paused; either way
  // its ticks come again. Nothing stored.
  void settingsCancel() {
    TfrmMain& w = *window_;
    OpenSong();
    TRedAz3Media* source = w.SourceMedia.get();
    // Well into the track, however late a busy server started it: a cancel must not send it back.
    QVERIFY(QTest::qWaitFor([&] { return source->Media->GetPositionMs() > 300; }, 5000));
    bool ticked = false;
    QVERIFY(AnswerSetup("100", false, [&] {
      QCOMPARE(source->Media->GetPlayState(), 1);
      QVERIFY(!source->Media->GetOnUpdate());
    }));
    QCOMPARE(w.SourceMedia.get(), source);
    QCOMPARE(w.MilliSecondsPerPixel, 50);
    QVERIFY(!fs::exists(DefaultIniFileName()));
    const std::int32_t at = source->Media->GetPositionMs();
    QVERIFY(at > 300);
    QVERIFY(Playing());
    QVERIFY(source->Media->GetPositionMs() < at + 2000);

    QTest::mouseClick(w.btnPause, Qt::LeftButton);
    const std::int32_t paused = source->Media->GetBytePosition();
    QVERIFY(AnswerSetup("100", false));
    QCOMPARE(source->Media->GetPlayState(), 1);
    QCOMPARE(source->Media->GetBytePosition(), paused);
    const TMediaNotifyEvent shown = source->Media->GetOnUpdate();
    QVERIFY(shown);
    source->Media->SetOnUpdate([&](TMyInterfacedObject* sender) {
      ticked = true;
      shown(sender);
    });
    QVERIFY(QTest::qWaitFor([&] { return ticked; }, 2000));
    QCOMPARE(boxes_->boxes.size(), 0);
  }

  // Typed as a user types, by the keyboard alone: each show starts in the field with its value
  // selected, so the typed value replaces it, and Enter takes it; also after a Cancel by mouse. The
  // dialog had been made once: typing 7 first gave 507, and after Cancel the focus stayed on
  // Cancel, so typing went nowhere and Enter cancelled.
  void settingsTypedByKeyboard() {
    TfrmMain& w = *window_;
    auto answer = [&](const QString& typed, bool byMouse) {
      bool answered = false;
      AnswerNextModal([&](QDialog* dialog) {
        auto* setup = qobject_cast<TfrmSetup*>(dialog);
        if (!setup) return;
        answered = QApplication::focusWidget() == setup->UpdownEdit1->Edit;
        if (byMouse) {
          QTest::mouseClick(setup->btnCancel, Qt::LeftButton);
          return;
        }
        QTest::keyClicks(QApplication::focusWidget(), typed);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      });
      QTest::mouseClick(w.btnSetup, Qt::LeftButton);
      return answered;  // and the field had the focus
    };
    QVERIFY(answer("70", false));
    QCOMPARE(w.MilliSecondsPerPixel, 70);
    QVERIFY(answer({}, true));
    QCOMPARE(w.MilliSecondsPerPixel, 70);
    QVERIFY(answer("120", false));
    QCOMPARE(w.MilliSecondsPerPixel, 120);
    QCOMPARE(StoredScale(), 120);
    QCOMPARE(w.frmSetup, nullptr);
    QCOMPARE(boxes_->boxes.size(), 0);
  }

  // No file opened: the dialog shows the scale and OK stores the new one. A scale of 15 from the
  // file is shown as 20; Cancel keeps 15, OK stores 20.
  void settingsWithoutFile() {
    TfrmMain& w = *window_;
    QString shown;
    QVERIFY(AnswerSetup("200", true, [&] { shown = w.frmSetup->UpdownEdit1->Edit->text(); }));
    QCOMPARE(shown, "50");
    QCOMPARE(w.MilliSecondsPerPixel, 200);
    QCOMPARE(StoredScale(), 200);
    QCOMPARE(w.CurrentMedia, nullptr);

    {
      TIni ini("");
      ini.Section = "Config";
      ini.WriteInteger("MiliSecondsPerPixel", 15);
    }
    NewWindow();
    QCOMPARE(window_->MilliSecondsPerPixel, 15);
    QVERIFY(AnswerSetup({}, false, [&] { shown = window_->frmSetup->UpdownEdit1->Edit->text(); }));
    QCOMPARE(shown, "20");
    QCOMPARE(window_->MilliSecondsPerPixel, 15);
    QCOMPARE(StoredScale(), 15);
    QVERIFY(AnswerSetup({}, true));
    QCOMPARE(window_->MilliSecondsPerPixel, 20);
    QCOMPARE(StoredScale(), 20);
    QCOMPARE(boxes_->boxes.size(), 0);
  }

  // A settings file that cannot be written: the error box naming it; the scale is taken all the
  // same, no track is rebuilt, and the shown track goes on as before.
  void settingsFileNotWritable() {
    TfrmMain& w = *window_;
    OpenSong();
    TRedAz3Media* source = w.SourceMedia.get();
    fs::create_directories(DefaultIniFileName());  // a folder where the file should be
    QVERIFY(AnswerSetup("100", true));
    QCOMPARE(boxes_->boxes.size(), 1);
    QCOMPARE(boxes_->boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes_->boxes[0].text, QString::fromStdString("Unable to write to " + DefaultIniFileName()));
    QCOMPARE(w.MilliSecondsPerPixel, 100);
    QCOMPARE(w.SourceMedia.get(), source);
    QCOMPARE(w.CurrentMedia, source);
    QVERIFY(source->Media->GetOnUpdate());
    QVERIFY(Playing());
  }

  // A source whose file is gone since it was loaded: the error box; the piece rebuilt before it
  // stays rebuilt, the source keeps its old track, and the shown track is never a freed one.
  void settingsRebuildFailure() {
    TfrmMain& w = *window_;
    const std::string song = OpenSong();
    CopyFixture("export_stereo_44k_3s.mp3", dir_->Path("song/piece.mp3"));
    w.OpenFile(song);
    w.lbMp3Files->setCurrentRow(0);
    QTest::keyClick(w.windowHandle(), Qt::Key_F8);

    // The piece shown, the source gone: the rebuilt piece is shown and plays.
    fs::rename(song, dir_->Path("moved.mp3"));
    TRedAz3Media* oldSource = w.SourceMedia.get();
    TRedAz3Media* oldPiece = w.SegmentMedia.get();
    QVERIFY(AnswerSetup("100", true));
    QCOMPARE(boxes_->boxes.size(), 1);
    QVERIFY2(boxes_->boxes[0].text.contains("Cannot open file"), qPrintable(boxes_->boxes[0].text));
    QCOMPARE(w.SourceMedia.get(), oldSource);
    QVERIFY(w.SegmentMedia.get() != oldPiece);
    QCOMPARE(w.CurrentMedia, w.SegmentMedia.get());
    QVERIFY(w.CurrentMedia->Media->GetOnUpdate());
    QVERIFY(Playing());
  }

  // A piece played and then deleted is let go at the next OK, shown or not: the source is rebuilt
  // at the new scale and shown, without a box. It had failed every later OK on rebuilding the
  // piece, so the source never took the new scale.
  void settingsDropsADeletedPiece_data() {
    QTest::addColumn<bool>("pieceShown");
    QTest::newRow("source shown") << false;
    QTest::newRow("piece shown") << true;
  }
  void settingsDropsADeletedPiece() {
    QFETCH(bool, pieceShown);
    TfrmMain& w = *window_;
    OpenLongAndItsPiece(pieceShown);
    fs::remove(dir_->Path("long/piece.mp3"));
    TRedAz3Media* oldSource = w.SourceMedia.get();
    for (const QString& scale : {QStringLiteral("25"), QStringLiteral("40")}) {
      QVERIFY(AnswerSetup(scale, true));
      QCOMPARE(boxes_->boxes.size(), 0);
      QCOMPARE(w.SegmentMedia.get(), nullptr);
      QVERIFY(w.SourceMedia.get() != oldSource);
      QCOMPARE(w.CurrentMedia, w.SourceMedia.get());
      oldSource = w.SourceMedia.get();
    }
    QCOMPARE(w.MilliSecondsPerPixel, 40);
    QCOMPARE(w.PaintBox1->width(), w.CurrentMedia->Media->GetLengthMs() / 40);  // 80 s: wider than the view
    QVERIFY(w.CurrentMedia->Media->GetOnUpdate());
    QVERIFY(Playing());
  }

 private:
  void NewWindow() {
    window_.reset();
    window_ = std::make_unique<TfrmMain>();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }

  static void RemoveIni() {
    std::error_code error;
    fs::remove_all(DefaultIniFileName(), error);
  }

  static std::int32_t StoredFlag(const char* key) {
    TIni ini("");
    ini.Section = "Config";
    ini.DefaultValue = -1;
    return ini.ReadInteger(key);
  }
  // What the mpg123 program decodes a file to, gapless, in bytes of 16-bit samples.
  static long DecodedBytes(const std::string& path) {
    long bytes = 0;
    if (FILE* p = ::popen(("mpg123 -q -s '" + path + "' 2>/dev/null").c_str(), "r")) {
      char buffer[1 << 16];
      std::size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) bytes += static_cast<long>(n);
      ::pclose(p);
    }
    return bytes;
  }

  static std::int32_t StoredScale() {
    TIni ini("");
    ini.Section = "Config";
    ini.DefaultValue = -1;
    return ini.ReadInteger("MiliSecondsPerPixel");
  }

  // The 80 s file with one piece, the piece played (F8) and, unless it is to stay shown, the source
  // played again (F7).
  void OpenLongAndItsPiece(bool pieceShown) {
    CopyFixture("window_tones_80s.mp3", dir_->Path("long.mp3"));
    CopyFixture("export_stereo_44k_3s.mp3", dir_->Path("long/piece.mp3"));
    window_->OpenFile(dir_->Path("long.mp3"));
    window_->lbMp3Files->setCurrentRow(0);
    QTest::keyClick(window_->windowHandle(), Qt::Key_F8);
    if (!pieceShown) QTest::keyClick(window_->windowHandle(), Qt::Key_F7);
  }

  std::string OpenSong() {
    const std::string song = dir_->Path("song.mp3");
    CopyFixture("speech_long_pauses.mp3", song);
    window_->OpenFile(song);
    return song;
  }

  QString LastNotice() const {
    if (boxes_->boxes.isEmpty()) return QStringLiteral("(no box)");
    const MessageBoxes::Request& box = boxes_->boxes.last();
    if (box.title != QStringLiteral("提醒") || box.icon != QMessageBox::Information) return "(not a notice)";
    return box.text;
  }

  // Time of a chart pixel on the shown track, as the window reckons it.
  std::int32_t Ms(int pixel) const {
    const TRedAz3Media& track = *window_->CurrentMedia;
    return track.Media->BytesToMs(pixel * track.BytesPerPixel);
  }
  int PixelAt(std::int32_t ms) const {
    int pixel = 0;
    while (Ms(pixel + 1) <= ms) ++pixel;
    return pixel;
  }
  void SetRange(std::int32_t fromMs, std::int32_t toMs) {
    window_->CurrentMedia->APoint = PixelAt(fromMs);
    window_->CurrentMedia->BPoint = PixelAt(toMs);
  }
  // Two pixels whose times lie exactly `ms` apart, or -1s.
  std::pair<int, int> PixelsApart(std::int32_t ms) const {
    for (int a = 1; a < 400; ++a)
      for (int b = a + 1; b < a + 200; ++b)
        if (Ms(b) - Ms(a) == ms) return {a, b};
    return {-1, -1};
  }

  std::int32_t PieceLengthMs(const std::string& name) const {
    TRedAz3Media piece(dir_->Path(name), 50, 100, 10);
    return piece.Media->GetLengthMs();
  }

  // Presses Cut and answers the name dialog; OK when `ok`, else Cancel. False when no dialog came.
  bool AnswerName(const QString& name, bool ok) {
    bool answered = false;
    AnswerNextModal([&](QDialog* dialog) {
      auto* edit = dialog->findChild<QLineEdit*>("Edit");
      if (!edit) return;
      answered = true;
      // No key types a NUL, and Chinese comes through an input method: both arrive as inserted text.
      const bool typable = std::all_of(name.begin(), name.end(),
                                       [](QChar c) { return c.unicode() >= 32 && c.unicode() < 127; });
      if (!typable)
        edit->insert(name);
      else
        QTest::keyClicks(edit, name);
      QTest::mouseClick(dialog->findChild<QPushButton*>(ok ? "OK" : "Cancel"), Qt::LeftButton);
    });
    QTest::mouseClick(window_->btnRedAz3, Qt::LeftButton);
    return answered;
  }
  bool CutAs(const QString& name) { return AnswerName(name, true); }

  // Presses Settings, runs `during` in the dialog, types `value` where the focus is as a user does
  // (none: types nothing), and presses OK or Cancel.
  bool AnswerSetup(const QString& value, bool ok, std::function<void()> during = {}) {
    bool answered = false;
    AnswerNextModal([&](QDialog* dialog) {
      auto* setup = qobject_cast<TfrmSetup*>(dialog);
      if (!setup) return;
      answered = true;
      if (during) during();
      if (!value.isNull()) QTest::keyClicks(QApplication::focusWidget(), value);
      QTest::mouseClick(ok ? setup->btnConfirm : setup->btnCancel, Qt::LeftButton);
    });
    QTest::mouseClick(window_->btnSetup, Qt::LeftButton);
    return answered;
  }

  bool Playing() const { return windowtest::Playing(*window_); }

  std::unique_ptr<BoxRecorder> boxes_;
  std::unique_ptr<ScratchDir> dir_;
  std::unique_ptr<TfrmMain> window_;
};

BREVANTO_QTEST_MAIN(TApplication, TfrmMainCutTest)
#include "TfrmMainCutTest.moc"
