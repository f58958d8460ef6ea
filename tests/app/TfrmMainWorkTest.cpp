// The working window on real files against the test sound server: Open through its dialog and the
// piece list, playing a piece and the source again, Delete, the transport buttons, the marks by
// mouse and keys, automatic scrolling, and the chart's lines and labels as they reach the screen.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QApplication>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QRandomGenerator>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <climits>
#include <filesystem>
#include <memory>
#include <string>

#include "DisplayText.h"
#include "Mp3TestSupport.h"
#include "QtTestSupport.h"
#include "TApplication.h"
#include "TIni.h"
#include "TPaintBox.h"
#include "TestSupport.h"
#include "TfrmMain.h"
#include "WindowTestSupport.h"

namespace fs = std::filesystem;
using testsupport::CopyFixture;
using testsupport::DataPath;
using testsupport::ReadText;
using testsupport::ScratchDir;
using testsupport::WriteText;
using windowtest::kAqua;
using windowtest::kWhite;
using windowtest::kYellow;
using windowtest::OpenThroughDialog;
using windowtest::SortedItems;

namespace {

// Whether the file system keeps this file from being deleted, also by root; undone at the end.
class Undeletable {
 public:
  explicit Undeletable(const std::string& path) : path_(path) { ok_ = SetImmutable(true); }
  ~Undeletable() {
    if (ok_) SetImmutable(false);
  }
  bool ok() const { return ok_; }

 private:
  bool SetImmutable(bool on) {
    const int fd = ::open(path_.c_str(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }
  std::string path_;
  bool ok_ = false;
};

}  // namespace

class TfrmMainWorkTest : public windowtest::WindowTest {
  Q_OBJECT

 private slots:
  void init() {
    BREVANTO_SKIP_WITHOUT_SOUND_SERVER();
    QVERIFY(StartWindow());
  }
  void cleanup() { EndWindow(); }

  // The elapsed and total time, and the chart's labels, of one time.
  void formatPlayTime_data() {
    QTest::addColumn<int>("ms");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("chart");
    QTest::newRow("0") << 0 << "00:00.00"
                       << "0:00";
    QTest::newRow("59 999") << 59999 << "00:59.99"
                            << "0:59";
    QTest::newRow("125 480") << 125480 << "02:05.48"
                             << "2:05";
    QTest::newRow("59:59.99") << 3599999 << "59:59.99"
                              << "59:59";
    // From an hour on the hours lead (they had been dropped: an hour read as its last seconds).
    QTest::newRow("an hour") << 3600030 << "1:00:00.03"
                             << "1:00:00";
    QTest::newRow("hours kept") << 3725480 << "1:02:05.48"
                                << "1:02:05";
    QTest::newRow("ten hours") << 36000000 << "10:00:00.00"
                               << "10:00:00";
  }
  void formatPlayTime() {
    QFETCH(int, ms);
    QFETCH(QString, text);
    QFETCH(QString, chart);
    QCOMPARE(TfrmMain::FormatPlayTime(ms), text);
    QCOMPARE(TfrmMain::ChartTimeText(ms), chart);
  }

  // An hour-long file tells its hours in the total time, and the chart's position label too.
  void hourLongFileShowsItsHours() {
    const std::vector<std::uint8_t> speech = testsupport::ReadFixture("speech_long_pauses.mp3");
    std::vector<std::uint8_t> hour;
    for (int i = 0; i < 200; ++i) hour.insert(hour.end(), speech.begin(), speech.end());  // 61.8 minutes
    const std::string song = dir_->Path("lecture.mp3");
    testsupport::WriteAll(song, hour);
    QVERIFY(OpenThroughDialog(*window_, song));
    TfrmMain& w = *window_;
    const std::int32_t lengthMs = w.CurrentMedia->Media->GetLengthMs();
    QVERIFY(lengthMs > 3600000);
    QCOMPARE(w.lblTotalTime->text(), TfrmMain::FormatPlayTime(lengthMs));
    QVERIFY2(w.lblTotalTime->text().startsWith("1:01:"), qPrintable(w.lblTotalTime->text()));
    // Whole, not cut at the label's designed width, and clear of the elapsed time beside it.
    const auto fits = [](const QLabel* label) {
      return label->fontMetrics().horizontalAdvance(label->text()) <= label->width();
    };
    QVERIFY(fits(w.lblTotalTime));
    QVERIFY(w.lblTotalTime->geometry().right() < w.lblLapseTime->x());
    w.CurrentMedia->Media->SetPositionMs(3600000 + 2000);
    QTRY_VERIFY(w.lblLapseTime->text().startsWith("1:00:0"));
    QVERIFY(fits(w.lblLapseTime));
  }

  void lyricLinesDecodedForDisplay_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("ASCII") << QByteArray("Hello") << "Hello";
    QTest::newRow("UTF-8") << QByteArray("\xE4\xBD\xA0\xE5\xA5\xBD") << QStringLiteral("你好");
    QTest::newRow("UTF-8, BOM dropped") << QByteArray("\xEF\xBB\xBF\xE4\xBD\xA0") << QStringLiteral("你");
    QTest::newRow("GB18030") << QByteArray("\xC4\xE3\xBA\xC3") << QStringLiteral("你好");
    QTest::newRow("GB18030 four-byte") << QByteArray("\x81\x30\x81\x30") << QString(QChar(0x80));
    QTest::newRow("empty") << QByteArray() << "";
    // Bytes that are neither UTF-8 nor Chinese read as Latin-1, never as replacement marks or as
    // stray ideographs; GBK text among ASCII stays Chinese.
    QTest::newRow("Latin-1 at the end") << QByteArray("caf\xE9") << QStringLiteral("café");
    QTest::newRow("Latin-1 before a blank") << QByteArray("Tr\xE8s bien") << QStringLiteral("Très bien");
    QTest::newRow("Latin-1 before a letter") << QByteArray("na\xEFve") << QStringLiteral("naïve");
    QTest::newRow("GBK among ASCII") << QByteArray("Hi \xC4\xE3\xBA\xC3!") << QStringLiteral("Hi 你好!");
    QTest::newRow("long GBK, cut between characters")
        << QByteArray("\xC4\xE3").repeated(600) << QStringLiteral("你").repeated(512);
    // A long line shows its first 1024 bytes, never a character cut in two, and keeps its encoding
    // when the part shown would read as another.
    QTest::newRow("long ASCII") << QByteArray(20 << 20, 'a') << QString(1024, u'a');
    QTest::newRow("long UTF-8") << QByteArray("\xE4\xBD\xA0").repeated(400)
                                << QStringLiteral("你").repeated(
                                       341);  // 1023 bytes; the 342nd would end past the bound
    QTest::newRow("long GB18030, its non-UTF-8 byte past the bound")
        << QByteArray(2000, 'a') + QByteArray("\xC4\xE3") << QString(1024, u'a');
  }
  void lyricLinesDecodedForDisplay() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(LyricLineForDisplay(bytes.toStdString()), text);
  }

  // Paths show each name as a lyric line would read it: a GBK name from a Windows archive as
  // Chinese, also inside a folder named in UTF-8, never as replacement marks.
  void pathsDecodedForDisplay_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("UTF-8") << QByteArray("/music/\xE5\x89\xAF\xE6\xAD\x8C/a.mp3")
                           << QStringLiteral("/music/副歌/a.mp3");
    QTest::newRow("GBK name in a UTF-8 folder")
        << QByteArray("/music/\xE5\x89\xAF\xE6\xAD\x8C/\xC6\xAC\xB6\xCE.mp3")
        << QStringLiteral("/music/副歌/片段.mp3");
    QTest::newRow("GBK folder and name")
        << QByteArray("/\xB8\xE8/\xC6\xAC\xB6\xCE.mp3") << QStringLiteral("/歌/片段.mp3");
    QTest::newRow("Latin-1 name") << QByteArray("/music/caf\xE9.mp3") << QStringLiteral("/music/café.mp3");
    QTest::newRow("trailing slash") << QByteArray("/\xB8\xE8/") << QStringLiteral("/歌/");
  }
  void pathsDecodedForDisplay() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(PathForDisplay(bytes.toStdString()), text);
  }

  // A piece named in GBK is listed, played, asked about and put in the trash under its Chinese
  // name, and the file operations use its own bytes.
  void gbkNamedPiecePlaysAndDeletes() {
    TfrmMain& w = *window_;
    testsupport::ScopedEnv data("XDG_DATA_HOME", dir_->Path("data").c_str());
    const std::string song = dir_->Path("song.mp3");
    CopyFixture("export_stereo_44k_3s.mp3", song);
    const std::string gbk = dir_->Path("song/\xC6\xAC\xB6\xCE.mp3");  // 片段.mp3
    CopyFixture("export_stereo_44k_3s.mp3", gbk);
    QVERIFY(OpenThroughDialog(*window_, song));
    const QString shown = QString::fromStdString(dir_->Path("song/")) + QStringLiteral("片段.mp3");
    QCOMPARE(windowtest::Items(w.lbMp3Files), QStringList{shown});
    QVERIFY(!w.lbMp3Files->item(0)->text().contains(QChar::ReplacementCharacter));

    const QPoint at = w.lbMp3Files->visualItemRect(w.lbMp3Files->item(0)).center();
    QTest::mouseClick(w.lbMp3Files->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(w.lbMp3Files->viewport(), Qt::LeftButton, {}, at);
    QVERIFY(w.SegmentMedia);
    QCOMPARE(w.SegmentMedia->FileName, gbk);
    QCOMPARE(w.CurrentMedia, w.SegmentMedia.get());
    QCOMPARE(w.StatusBar1Panels[1]->text(), shown);
    QVERIFY(Playing());

    boxes_->answer = QMessageBox::Ok;
    QTest::keyClick(w.lbMp3Files, Qt::Key_Delete);
    QCOMPARE(boxes_->boxes.size(), 1);
    QCOMPARE(boxes_->boxes[0].text, QStringLiteral("是否删除选定的MP3片段？\n片段.mp3"));
    QVERIFY(!fs::exists(gbk));
    QCOMPARE(w.lbMp3Files->count(), 0);
    QVERIFY(fs::exists(dir_->Path("data/Trash/files/\xC6\xAC\xB6\xCE.mp3")));
    const std::string info = ReadText(dir_->Path("data/Trash/info/\xC6\xAC\xB6\xCE.mp3.trashinfo"));
    QVERIFY2(info.find("/song/%C6%AC%B6%CE.mp3\n") != std::string::npos, info.c_str());
  }

  // Only the regular .mp3 files directly in the piece folder are pieces, in any case of the
  // extension; the working page shows and the file plays from its start.
  void openListsOnlyThePieces() {
    const std::string song = dir_->Path("song.mp3");
    CopyFixture("speech_long_pauses.mp3", song);
    CopyFixture("export_stereo_44k_3s.mp3", dir_->Path("song/a.mp3"));
    CopyFixture("export_stereo_44k_3s.mp3", dir_->Path("song/E.MP3"));
    CopyFixture("export_stereo_44k_3s.mp3", dir_->Path("song/.b.mp3"));
    WriteText(dir_->Path("song/c.txt"), "text");
    fs::create_directories(dir_->Path("song/d.mp3"));
    fs::create_directories(dir_->Path("other"));
    CopyFixture("export_stereo_44k_3s.mp3", dir_->Path("song/sub/f.mp3"));

    TfrmMain& w = *window_;
    QVERIFY(OpenThroughDialog(*window_, song));
    QCOMPARE(boxes_->boxes.size(), 0);
    QCOMPARE(w.SegmentFolder, dir_->Path("song"));
    QCOMPARE(SortedItems(w.lbMp3Files), QStringList({QString::fromStdString(dir_->Path("song/E.MP3")),
                                                     QString::fromStdString(dir_->Path("song/a.mp3"))}));
    QCOMPARE(w.Notebook1->currentIndex(), 0);
    QVERIFY(w.SourceMedia);
    QCOMPARE(w.CurrentMedia, w.SourceMedia.get());
    QCOMPARE(w.StatusBar1Panels[1]->text(), QString::fromStdString(song));
    QCOMPARE(w.lblTotalTime->text(), TfrmMain::FormatPlayTime(w.CurrentMedia->Media->GetLengthMs()));
    QVERIFY(w.lblTotalTime->text().startsWith("00:18."));
    QCOMPARE(w.PaintBox1->width(), 965);  // 18.5 s at 50 ms a pixel is stretched to the view
    QCOMPARE(w.CurrentMedia->APoint, -1);
    QCOMPARE(w.CurrentMedia->BPoint, -1);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(Playing());

    // A file whose folder has no piece folder: an empty list.
    const std::string lone = dir_->Path("other/lone.mp3");
    CopyFixture("export_stereo_44k_3s.mp3", lone);
    QVERIFY(OpenThroughDialog(*window_, lone));
    QCOMPARE(w.lbMp3Files->count(), 0);
    QCOMPARE(w.SegmentFolder, dir_->Path("other/lone"));
    QVERIFY(Playing());
  }

  // The list counts as people do, and follows the folder: pieces another program adds or removes
  // come and go, in their places, and the selected piece stays selected while it is there.
  void pieceListInNaturalOrderFollowsTheFolder() {
    TfrmMain& w = *window_;
    const std::string song = dir_->Path("song.mp3");
    CopyFixture("export_stereo_44k_3s.mp3", song);
    const auto piece = [&](const char* name) { return dir_->Path(std::string("song/") + name); };
    for (const char* name : {"take 10.mp3", "b.mp3", "take 2.mp3", "take 002b.mp3", "A.mp3", "take 1.mp3",
                             "99999999999999999999.mp3", "100000000000000000000.mp3"})
      CopyFixture("export_stereo_44k_3s.mp3", piece(name));
    QVERIFY(OpenThroughDialog(*window_, song));
    const auto listed = [&](std::initializer_list<const char*> names) {
      QStringList paths;
      for (const char* name : names) paths << QString::fromStdString(piece(name));
      return paths;
    };
    QCOMPARE(windowtest::Items(w.lbMp3Files),
             listed({"99999999999999999999.mp3", "100000000000000000000.mp3", "A.mp3", "b.mp3", "take 1.mp3",
                     "take 2.mp3", "take 002b.mp3", "take 10.mp3"}));

    QListWidgetItem* two = Item(piece("take 2.mp3"));
    QTest::mouseClick(w.lbMp3Files->viewport(), Qt::LeftButton, {},
                      w.lbMp3Files->visualItemRect(two).center());
    QVERIFY(two->isSelected());
    const auto follows = [&](std::initializer_list<const char*> names) {
      return QTest::qWaitFor([&] { return windowtest::Items(w.lbMp3Files) == listed(names); }, 3000);
    };
    CopyFixture("export_stereo_44k_3s.mp3", piece("take 3.mp3"));
    fs::remove(piece("b.mp3"));
    fs::rename(piece("A.mp3"), piece("take 11.mp3"));
    WriteText(piece("notes.txt"), "not a piece");
    QVERIFY(follows({"99999999999999999999.mp3", "100000000000000000000.mp3", "take 1.mp3", "take 2.mp3",
                     "take 002b.mp3", "take 3.mp3", "take 10.mp3", "take 11.mp3"}));
    QCOMPARE(windowtest::Selected(w.lbMp3Files), QString::fromStdString(piece("take 2.mp3")));

    // The selected piece gone: nothing is selected, and no other piece took its place.
    fs::remove(piece("take 2.mp3"));
    QVERIFY(follows({"99999999999999999999.mp3", "100000000000000000000.mp3", "take 1.mp3", "take 002b.mp3",
                     "take 3.mp3", "take 10.mp3", "take 11.mp3"}));
    QVERIFY(w.lbMp3Files->selectedItems().isEmpty());

    // The whole folder removed, and made again by another program, as a split makes it.
    fs::remove_all(dir_->Path("song"));
    QVERIFY(follows({}));
    CopyFixture("export_stereo_44k_3s.mp3", piece("part 2.mp3"));
    CopyFixture("export_stereo_44k_3s.mp3", piece("part 1.mp3"));
    QVERIFY(follows({"part 1.mp3", "part 2.mp3"}));
    CopyFixture("export_stereo_44k_3s.mp3", piece("part 12.mp3"));
    QVERIFY(follows({"part 1.mp3", "part 2.mp3", "part 12.mp3"}));

    // A file opened elsewhere: the old folder is no longer followed.
    const std::string other = dir_->Path("other.mp3");
    CopyFixture("export_stereo_44k_3s.mp3", other);
    QVERIFY(OpenThroughDialog(*window_, other));
    CopyFixture("export_stereo_44k_3s.mp3", piece("part 3.mp3"));
    QTest::qWait(300);
    QCOMPARE(w.lbMp3Files->count(), 0);
    QCOMPARE(boxes_->boxes.size(), 0);
  }

  void openOnlyTheLastExtensionGoes() {
    const std::string name = dir_->Path("my.song.mp3");
    CopyFixture("export_stereo_44k_3s.mp3", name);
    CopyFixture("export_stereo_44k_3s.mp3", dir_->Path("my.song/x.mp3"));
    QVERIFY(OpenThroughDialog(*window_, name));
    QCOMPARE(window_->SegmentFolder, dir_->Path("my.song"));
    QCOMPARE(window_->lbMp3Files->count(), 1);
  }

  // Open again starts in the folder of the last choice with nothing typed in the name field: a
  // name typed as a user types it opens that file (the last path had stayed there, unselected, so
  // typing appended to it and the dialog found no such file).
  void reopenedOpenTakesATypedName() {
    const std::string first = dir_->Path("first.mp3");
    CopyFixture("export_stereo_44k_3s.mp3", first);
    CopyFixture("speech_long_pauses.mp3", dir_->Path("second.mp3"));
    QVERIFY(OpenThroughDialog(*window_, first));

    QString folder;
    QString leftInName = QStringLiteral("(no dialog)");
    bool answered = false;
    int sightings = 0;
    QTimer answer;
    answer.setInterval(20);
    connect(&answer, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (answered || !dialog || ++sightings < 3) return;
      answered = true;
      folder = dialog->directory().absolutePath();
      auto* name = qobject_cast<QLineEdit*>(QApplication::focusWidget());
      leftInName = name ? name->text().remove(name->selectedText()) : QStringLiteral("(no edit focused)");
      QTest::keyClicks(QApplication::focusWidget(), "second.mp3");
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    answer.start();
    // Whatever the dialog puts up instead of opening (its "file not found") is closed, then it.
    QTimer closer;
    closer.setInterval(100);
    connect(&closer, &QTimer::timeout, [&] {
      if (QWidget* modal = QApplication::activeModalWidget(); modal && answered) modal->close();
    });
    closer.start();
    QTest::mouseClick(window_->tbtnOpen, Qt::LeftButton);
    QVERIFY(answered);
    QCOMPARE(leftInName, QString());
    QCOMPARE(folder, QString::fromStdString(dir_->Path("")).chopped(1));
    QCOMPARE(boxes_->boxes.size(), 0);
    QCOMPARE(window_->CurrentMedia->FileName, dir_->Path("second.mp3"));
  }

  // Only a dot in the file's own name starts an extension, never one in a folder's name.
  void pieceFolderAndLyricFileNames_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("lyrics");
    QTest::newRow("dotted folder") << "/tmp/a.b/song.mp3"
                                   << "/tmp/a.b/song"
                                   << "/tmp/a.b/song.lrc";
    QTest::newRow("dotted folder, no extension") << "/tmp/a.b/song"
                                                 << "/tmp/a.b/song"
                                                 << "/tmp/a.b/song.lrc";
    QTest::newRow("dotted folders, relative") << "a.b/c.d/song"
                                              << "a.b/c.d/song"
                                              << "a.b/c.d/song.lrc";
    QTest::newRow("only the last extension") << "/music/my.song.mp3"
                                             << "/music/my.song"
                                             << "/music/my.song.lrc";
    QTest::newRow("no folder") << "song.MP3"
                               << "song"
                               << "song.lrc";
    QTest::newRow("empty extension") << "/tmp/a.b/song."
                                     << "/tmp/a.b/song"
                                     << "/tmp/a.b/song.lrc";
  }
  void pieceFolderAndLyricFileNames() {
    QFETCH(QString, file);
    QFETCH(QString, folder);
    QFETCH(QString, lyrics);
    QCOMPARE(QString::fromStdString(TRedAz3Media::WithoutExtension(file.toStdString())), folder);
    QCOMPARE(QString::fromStdString(TRedAz3Media::LyricFileName(file.toStdString())), lyrics);
  }

  // In a dotted folder the window takes the piece folder and the lyrics beside the file, with an
  // extension or without (whose piece folder would be the file itself, so it lists none).
  void openInADottedFolder_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("pieces");
    QTest::newRow("song.mp3") << "song.mp3" << 1;
    QTest::newRow("song") << "song" << 0;
  }
  void openInADottedFolder() {
    QFETCH(QString, name);
    QFETCH(int, pieces);
    const std::string song = dir_->Path("a.b/" + name.toStdString());
    CopyFixture("export_stereo_44k_3s.mp3", song);
    if (pieces > 0) CopyFixture("export_stereo_44k_3s.mp3", dir_->Path("a.b/song/x.mp3"));
    WriteText(dir_->Path("a.b/song.lrc"), "[00:01.00]one\n");
    QVERIFY(OpenThroughDialog(*window_, song));
    QCOMPARE(window_->SegmentFolder, dir_->Path("a.b/song"));
    QCOMPARE(window_->lbMp3Files->count(), pieces);
    QCOMPARE(window_->CurrentMedia->Media->GetLyrics().GetTextAt(1500), std::string("one"));
  }

  // A file that is gone by the time it is read: the error box, and the window as it was, with the
  // folder and the list of the file still shown.
  void openOfUnreadableFileLeavesWindowAsItWas() {
    TfrmMain& w = *window_;
    // Before any file: the guide page stays.
    const std::string gone = dir_->Path("gone.mp3");
    CopyFixture("export_stereo_44k_3s.mp3", gone);
    CopyFixture("export_stereo_44k_3s.mp3", dir_->Path("gone/p.mp3"));
    QVERIFY(OpenThroughDialog(*window_, gone, [&] { fs::remove(gone); }));
    QCOMPARE(boxes_->boxes.size(), 1);
    QVERIFY2(boxes_->boxes[0].text.contains("Cannot open file"), qPrintable(boxes_->boxes[0].text));
    QVERIFY(boxes_->boxes[0].text.contains(QString::fromStdString(gone)));
    QCOMPARE(boxes_->boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(w.Notebook1->currentIndex(), 1);
    QVERIFY(!w.SourceMedia && !w.CurrentMedia);
    QCOMPARE(w.SegmentFolder, std::string());
    QCOMPARE(w.lbMp3Files->count(), 0);
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    const std::string song = dir_->Path("song.mp3");
    CopyFixture("speech_long_pauses.mp3", song);
    CopyFixture("export_stereo_44k_3s.mp3", dir_->Path("song/a.mp3"));
    QVERIFY(OpenThroughDialog(*window_, song));
    TRedAz3Media* shown = w.CurrentMedia;
    CopyFixture("export_stereo_44k_3s.mp3", gone);
    QVERIFY(OpenThroughDialog(*window_, gone, [&] { fs::remove(gone); }));
    QCOMPARE(boxes_->boxes.size(), 2);
    QCOMPARE(w.SegmentFolder, dir_->Path("song"));
    QCOMPARE(SortedItems(w.lbMp3Files), QStringList{QString::fromStdString(dir_->Path("song/a.mp3"))});
    QCOMPARE(w.CurrentMedia, shown);
    QCOMPARE(w.SourceMedia.get(), shown);
    QCOMPARE(w.StatusBar1Panels[1]->text(), QString::fromStdString(song));
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(Playing());

    // A file larger than the memory there is: refused before the load, said so, the track kept.
    const std::string huge = dir_->Path("huge.mp3");
    if (::truncate(huge.c_str(), 0) != 0) testsupport::WriteAll(huge, {});
    if (::truncate(huge.c_str(), std::int64_t{1} << 40) != 0) QSKIP("no sparse file of 1 TiB here");
    QVERIFY(OpenThroughDialog(*window_, huge));
    QCOMPARE(boxes_->boxes.size(), 3);
    QVERIFY2(boxes_->boxes[2].text.startsWith(QString::fromStdString(huge + ": too large to load (")),
             qPrintable(boxes_->boxes[2].text));
    QCOMPARE(w.CurrentMedia, shown);
    QVERIFY(Playing());
  }

  // Bytes that do not decode: a notice naming the file, and the window as it was, before any
  // file (the guide page) and with one shown (it plays on). They had opened as a black chart at
  // 00:00.00 without a word. The empty file and a single byte are there for the sanitizer run.
  void fileThatDoesNotDecodeIsRefused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("text") << QByteArray(5000, 'x');
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte") << QByteArray(1, '\xFF');
  }
  void fileThatDoesNotDecodeIsRefused() {
    QFETCH(QByteArray, bytes);
    const std::string bad = dir_->Path("bad.mp3");
    WriteText(bad, bytes.toStdString());
    const QString notice =
        QStringLiteral("文件“%1”中没有本软件能播放的音频！").arg(QString::fromStdString(bad));
    TfrmMain& w = *window_;
    QVERIFY(OpenThroughDialog(*window_, bad));
    QCOMPARE(boxes_->Count(notice), 1);
    QCOMPARE(boxes_->boxes.size(), 1);
    QCOMPARE(boxes_->boxes[0].title, QStringLiteral("提醒"));
    QVERIFY(!w.SourceMedia && !w.CurrentMedia);
    QCOMPARE(w.Notebook1->currentIndex(), 1);
    QCOMPARE(w.SegmentFolder, std::string());

    const std::string song = dir_->Path("song.mp3");
    CopyFixture("export_stereo_44k_3s.mp3", song);
    CopyFixture("export_stereo_44k_3s.mp3", dir_->Path("song/piece.mp3"));
    QVERIFY(OpenThroughDialog(*window_, song));
    TRedAz3Media* shown = w.CurrentMedia;
    const QString total = w.lblTotalTime->text();
    QVERIFY(OpenThroughDialog(*window_, bad));
    QCOMPARE(boxes_->Count(notice), 2);
    QCOMPARE(w.CurrentMedia, shown);
    QCOMPARE(w.SourceMedia.get(), shown);
    QCOMPARE(w.SegmentFolder, dir_->Path("song"));
    QCOMPARE(w.lbMp3Files->count(), 1);
    QCOMPARE(w.lblTotalTime->text(), total);
    QCOMPARE(w.StatusBar1Panels[1]->text(), QString::fromStdString(song));
    QVERIFY(shown->Media->GetOnUpdate());
    QVERIFY(Playing());
  }

  // Junk between frames, more than the decoder's default resync limit of 1024 bytes: the whole
  // file plays and shows its whole length (it had ended at the junk, 18 s showing as 1 s).
  void junkBetweenFramesIsSkipped() {
    const std::string clean = DataPath("speech_long_pauses.mp3");
    const std::vector<mp3test::Mpg123Frame> frames = mp3test::FramesWithMpg123(clean);
    QVERIFY(frames.size() > 100);
    std::vector<std::uint8_t> bytes = testsupport::ReadAll(clean);
    const auto at = static_cast<std::ptrdiff_t>(frames[40].offset);
    bytes.insert(bytes.begin() + at, 3000, 0x55);
    const std::string junk = dir_->Path("junk.mp3");
    testsupport::WriteAll(junk, bytes);

    TfrmMain& w = *window_;
    const std::string song = dir_->Path("song.mp3");
    CopyFixture("speech_long_pauses.mp3", song);
    QVERIFY(OpenThroughDialog(*window_, song));
    const std::int32_t length = w.CurrentMedia->Media->GetLengthMs();
    QVERIFY(length > 18000);
    QVERIFY(OpenThroughDialog(*window_, junk));
    QCOMPARE(boxes_->boxes.size(), 0);
    QCOMPARE(w.CurrentMedia->FileName, junk);
    QCOMPARE(w.CurrentMedia->Media->GetLengthMs(), length);
    QCOMPARE(w.lblTotalTime->text(), TfrmMain::FormatPlayTime(length));
    w.CurrentMedia->Media->SetPositionMs(length - 2000);
    QVERIFY(Playing());
    QVERIFY(w.CurrentMedia->Media->GetPositionMs() >= length - 2000);
  }

  // At 11025 Hz a 20 ms scan step is 220 samples, 19.955 ms: the sentence starts the scan finds
  // in the opened file keep their distances, tones 6 s apart giving starts 168 s apart over 28
  // tones (counting 20 ms a step had put the later one 381 ms late).
  void scanTimesAt11025Hz() {
    const std::string song = dir_->Path("bursts.mp3");
    CopyFixture("window_bursts_11k_3min.mp3", song);
    QVERIFY(OpenThroughDialog(*window_, song));
    TAudioMedia& media = *window_->CurrentMedia->Media;
    QCOMPARE(media.GetFrequency(), 11025);
    QVERIFY(QTest::qWaitFor([&] { return !media.IsScanning(); }, 20000));
    TLyricHandle& lyrics = media.GetLyrics();
    QVERIFY(lyrics.HasItems());
    const std::int32_t second = lyrics.GetSentenceStart(7000);  // the tone at 6.5 s
    const std::int32_t last = lyrics.GetSentenceStart(175000);  // the tone at 174.5 s
    QVERIFY2(second > 4000 && second <= 6500, qPrintable(QString::number(second)));
    QVERIFY2(std::abs(last - second - 168000) <= 40, qPrintable(QString::number(last - second)));
  }

  void transportButtons() {
    TfrmMain& w = *window_;
    // Before a file: nothing to do, nothing breaks.
    for (QToolButton* b :
         {w.btnPlay, w.btnPause, w.btnStop, w.btnMake, w.btnTest, w.btnSetAPoint, w.btnSetBPoint})
      QTest::mouseClick(b, Qt::LeftButton);
    QVERIFY(!w.CurrentMedia);
    QCOMPARE(boxes_->boxes.size(), 0);

    QVERIFY(OpenLong());
    TAudioMedia& media = *w.CurrentMedia->Media;
    QTest::mouseClick(w.btnPause, Qt::LeftButton);
    QCOMPARE(media.GetPlayState(), 1);
    const std::int32_t paused = media.GetBytePosition();
    QTest::qWait(300);
    QCOMPARE(media.GetBytePosition(), paused);
    QTest::mouseClick(w.btnPause, Qt::LeftButton);
    QVERIFY(Playing());
    QVERIFY(media.GetBytePosition() >= paused);

    QTest::mouseClick(w.btnStop, Qt::LeftButton);
    QCOMPARE(media.GetPlayState(), 2);
    QTest::mouseClick(w.btnPause, Qt::LeftButton);  // nothing after Stop
    QCOMPARE(media.GetPlayState(), 2);
    QCOMPARE(w.lblLapseTime->text().isEmpty(), false);

    // Play starts from the beginning with the view at the left end.
    w.ScrollBox1->horizontalScrollBar()->setValue(1500);
    media.SetBytePosition(2000 * w.CurrentMedia->BytesPerPixel);
    QTest::mouseClick(w.btnPlay, Qt::LeftButton);
    QCOMPARE(w.ScrollBox1->horizontalScrollBar()->value(), 0);
    QVERIFY(Playing());
    QVERIFY(media.GetBytePosition() < 100 * w.CurrentMedia->BytesPerPixel);
  }

  // A left click seeks; playing goes on, a paused track stays paused. The line moves at the tick.
  void leftClickSeeks() {
    TfrmMain& w = *window_;
    QVERIFY(OpenLong());
    TRedAz3Media& track = *w.CurrentMedia;
    QTest::mouseClick(w.PaintBox1, Qt::LeftButton, {}, QPoint(300, 60));
    QVERIFY(Playing());
    QVERIFY(track.Media->GetBytePosition() / track.BytesPerPixel >= 300);
    QTest::mouseClick(w.btnPause, Qt::LeftButton);
    QTest::mouseClick(w.PaintBox1, Qt::LeftButton, {}, QPoint(700, 60));
    QCOMPARE(track.Media->GetPlayState(), 1);
    QCOMPARE(track.Media->GetBytePosition() / track.BytesPerPixel, 700);
    Tick();
    const QImage screen = Screen();
    QCOMPARE(QColor(screen.pixel(700, 100)), QColor(kWhite));
    QVERIFY(screen.pixel(300, 100) != kWhite);
    // Other buttons do nothing.
    QTest::mouseClick(w.PaintBox1, Qt::MiddleButton, {}, QPoint(100, 60));
    QCOMPARE(track.Media->GetBytePosition() / track.BytesPerPixel, 700);
  }

  // Every rule of the marks, step by step on one track: what each action leaves in APoint, BPoint.
  void marksByMouseAndKeys() {
    TfrmMain& w = *window_;
    QVERIFY(OpenLong());
    TRedAz3Media& track = *w.CurrentMedia;
    QTest::mouseClick(w.btnPause, Qt::LeftButton);
    auto click = [&](Qt::KeyboardModifiers modifiers, int x) {
      QTest::mouseClick(w.PaintBox1, Qt::RightButton, modifiers, QPoint(x, 60));
    };
    auto key = [&](Qt::Key k, int atPixel) {
      track.Media->SetBytePosition(atPixel * track.BytesPerPixel);
      QTest::keyClick(w.windowHandle(), k);
    };
    auto marks = [&] { return QPoint(track.APoint, track.BPoint); };

    click({}, 400);
    QCOMPARE(marks(), QPoint(-1, -1));  // no end mark before a start mark
    key(Qt::Key_F3, 420);
    QCOMPARE(marks(), QPoint(-1, -1));
    click(Qt::ShiftModifier, 200);
    QCOMPARE(marks(), QPoint(200, -1));
    click(Qt::ShiftModifier | Qt::ControlModifier, 300);  // not exactly Shift: the end mark
    QCOMPARE(marks(), QPoint(200, 300));
    click({}, 150);  // left of the start: allowed, the cut orders them
    QCOMPARE(marks(), QPoint(200, 150));
    click(Qt::ShiftModifier | Qt::AltModifier, 160);
    QCOMPARE(marks(), QPoint(200, 160));
    click(Qt::ShiftModifier, 250);  // a new start mark leaves the end mark
    QCOMPARE(marks(), QPoint(250, 160));

    // A start mark at 0: F3 is refused, a right click is not.
    click(Qt::ShiftModifier, 0);
    QCOMPARE(marks(), QPoint(0, 160));
    key(Qt::Key_F3, 500);
    QCOMPARE(marks(), QPoint(0, 160));
    click({}, 50);
    QCOMPARE(marks(), QPoint(0, 50));
    key(Qt::Key_F2, 0);
    QCOMPARE(marks(), QPoint(0, 50));

    // The keys take the playing position.
    key(Qt::Key_F2, 1000);
    QCOMPARE(marks(), QPoint(1000, 50));
    key(Qt::Key_F3, 1500);
    QCOMPARE(marks(), QPoint(1000, 1500));
    QTest::mouseClick(w.btnSetAPoint, Qt::LeftButton);
    QCOMPARE(marks(), QPoint(1500, 1500));

    // Marks are stored at once but drawn at the next tick.
    QScrollBar* scroll = w.ScrollBox1->horizontalScrollBar();
    scroll->setValue(scroll->maximum());
    const int at = 1500 - scroll->value();
    QVERIFY(Screen().pixel(at, 100) != kAqua);
    Tick();
    QCOMPARE(QColor(Screen().pixel(at, 100)), QColor(kWhite));  // the position over both marks
    track.Media->SetBytePosition(1000 * track.BytesPerPixel);
    Tick();
    QCOMPARE(QColor(Screen().pixel(at, 100)), QColor(kYellow));  // the end is drawn over the start
  }

  // A name typed into Open's dialog, as a user types it, opens its completer's pop-up; once the
  // dialog has closed no pop-up of it stays open, and the hot keys work at once.
  void noPopUpOfTheOpenDialogOutlivesIt() {
    const std::string song = dir_->Path("song.mp3");
    CopyFixture("speech_long_pauses.mp3", song);
    CopyFixture("speech_long_pauses.mp3", dir_->Path("song2.mp3"));
    bool popUpSeen = false;
    bool answered = false;
    int sightings = 0;
    QTimer answer;
    answer.setInterval(20);
    connect(&answer, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog || answered) return;
      // The dialog sets its name field once its folder is read: type only once it has settled.
      if (++sightings < 3) return;
      answered = true;
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      QVERIFY(name);
      QTest::keyClicks(name, QString::fromStdString(dir_->Path("so")));
      popUpSeen = QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 3000);
      QTest::keyClicks(name, QStringLiteral("ng.mp3"));
      // Enter, as a user presses it: to the pop-up while it is open (it takes the completion and
      // closes), then to the dialog.
      for (int i = 0; i < 10 && QApplication::activeModalWidget() == dialog; ++i) {
        QWidget* popUp = name->completer() != nullptr ? name->completer()->popup() : nullptr;
        const bool open = popUp != nullptr && popUp->isVisible();
        QTest::keyClick(open ? popUp : static_cast<QWidget*>(name), Qt::Key_Return);
        QTest::qWait(50);
      }
      if (QApplication::activeModalWidget() == dialog) dialog->reject();  // a failure, never a hang
    });
    answer.start();
    QTest::mouseClick(window_->tbtnOpen, Qt::LeftButton);
    QVERIFY(answered);
    QVERIFY2(popUpSeen, "the completer showed no pop-up: the test shows nothing");
    QVERIFY(window_->SourceMedia);
    QCOMPARE(window_->SourceMedia->FileName, song);
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    QTest::keyClick(window_->windowHandle(), Qt::Key_F2);
    QVERIFY(window_->CurrentMedia->APoint >= 0);
  }

  // A chart whose bitmap Qt cannot make (over 2 GiB) is refused with a message before anything is
  // allocated, not drawn empty with every line at 0; one just inside is made.
  void chartTooLargeIsRefused() {
    const std::string song = dir_->Path("short.mp3");
    CopyFixture("export_stereo_44k_3s.mp3", song);
    const std::int32_t width = 965;
    const std::int32_t tooHigh = static_cast<std::int32_t>(std::int64_t{INT_MAX} / (4 * width) + 1);
    try {
      TRedAz3Media track(song, 50, width, tooHigh);
      QFAIL("a chart past 2 GiB was made");
    } catch (const std::runtime_error& e) {
      QCOMPARE(QString::fromUtf8(e.what()),
               QStringLiteral("波形图太大（965 × %1像素），无法显示：请在设置中选用更大的每像素毫秒数。")
                   .arg(tooHigh));
    }
    TRedAz3Media fits(song, 50, width, 1000);
    QVERIFY(!fits.ChartBitmap.isNull());
  }

  // On a file shorter than the chart, a mark clicked past the audio stands at its end.
  void marksStayInsideTheAudio() {
    const std::string song = dir_->Path("short.mp3");
    CopyFixture("export_stereo_44k_3s.mp3", song);
    QVERIFY(OpenThroughDialog(*window_, song));
    TfrmMain& w = *window_;
    TRedAz3Media& track = *w.CurrentMedia;
    const std::int32_t lengthMs = track.Media->GetLengthMs();
    QVERIFY(track.AudioPixels > 0 && track.AudioPixels < track.ChartPixels - 100);
    QTest::mouseClick(w.PaintBox1, Qt::RightButton, Qt::ShiftModifier, QPoint(track.ChartPixels - 20, 60));
    QCOMPARE(track.APoint, track.AudioPixels);
    QTest::mouseClick(w.PaintBox1, Qt::RightButton, {}, QPoint(track.ChartPixels - 1, 60));
    QCOMPARE(track.BPoint, track.AudioPixels);
    QVERIFY(track.Media->BytesToMs(track.BPoint * track.BytesPerPixel) <= lengthMs);
    QVERIFY(track.Media->BytesToMs((track.BPoint + 1) * track.BytesPerPixel) > lengthMs);
    QTest::mouseClick(w.PaintBox1, Qt::RightButton, {}, QPoint(40, 60));  // inside: as clicked
    QCOMPARE(track.BPoint, 40);
  }

  // The lines in their colours over the chart's whole height, the labels beside them: right of
  // the line, or 38 pixels left of it within 20 pixels of the view's right edge.
  void linesAndLabelsOnTheScreen() {
    TfrmMain& w = *window_;
    const std::string song = dir_->Path("short.mp3");
    CopyFixture("speech_long_pauses.mp3", song);
    QVERIFY(OpenThroughDialog(*window_, song));
    TRedAz3Media& track = *w.CurrentMedia;
    QTest::mouseClick(w.btnPause, Qt::LeftButton);
    track.APoint = 100;
    track.BPoint = 950;
    track.Media->SetBytePosition(500 * track.BytesPerPixel);
    Tick();
    QImage screen = Screen();
    for (int y = 0; y < 121; y += 10) {
      QCOMPARE(QColor(screen.pixel(100, y)), QColor(kAqua));
      QCOMPARE(QColor(screen.pixel(950, y)), QColor(kYellow));
      QCOMPARE(QColor(screen.pixel(500, y)), QColor(kWhite));
    }
    QVERIFY(LabelStartsAt(screen, kAqua, 12, 102, 100));
    QVERIFY(LabelStartsAt(screen, kYellow, 24, 912, 950));
    QVERIFY(LabelStartsAt(screen, kWhite, 0, 502, 500));
    // 500 px of 18.5 s over 965 px: 9 s; the label is "0:09".
    QVERIFY(LabelRightOf(screen, kYellow, 24, 950) < 950);

    // Moved marks leave nothing behind.
    track.APoint = 300;
    track.BPoint = -1;
    Tick();
    screen = Screen();
    QCOMPARE(QColor(screen.pixel(300, 60)), QColor(kAqua));
    QCOMPARE(track.WaveBitmap.copy(90, 0, 1, 121), screen.copy(90, 0, 1, 121));
    for (int x = 90; x < 140; ++x) QCOMPARE(screen.copy(x, 0, 1, 121), track.WaveBitmap.copy(x, 0, 1, 121));
    for (int x = 900; x < 965; ++x) QCOMPARE(screen.copy(x, 0, 1, 121), track.WaveBitmap.copy(x, 0, 1, 121));

    // On a 4000-pixel chart seen from 2900, a mark at 3000 has its label right of it, at 3002,
    // and one at 3860, near the view's right edge, left of it, at 3822.
    w.MilliSecondsPerPixel = 20;
    QVERIFY(OpenLong());
    TRedAz3Media& wide = *w.CurrentMedia;
    QVERIFY(wide.ChartPixels >= 4000);  // 80 s and a little at 20 ms a pixel
    QTest::mouseClick(w.btnPause, Qt::LeftButton);
    w.ScrollBox1->horizontalScrollBar()->setValue(2900);
    QTest::mouseClick(w.PaintBox1, Qt::RightButton, Qt::ShiftModifier, QPoint(3000, 60));
    QTest::mouseClick(w.PaintBox1, Qt::RightButton, {}, QPoint(3860, 60));
    QCOMPARE(wide.APoint, 3000);
    QCOMPARE(wide.BPoint, 3860);
    Tick();
    screen = Screen(2900);
    QCOMPARE(QColor(screen.pixel(100, 60)), QColor(kAqua));
    QVERIFY(LabelStartsAt(screen, kAqua, 12, 3002 - 2900, 100));
    QVERIFY(LabelStartsAt(screen, kYellow, 24, 3822 - 2900, 960));
  }

  // The range between the marks is shaded, in whichever order they stand, and only there; the
  // labels have a dark backing, also over the band; a page turn leaves the position's label whole
  // at the view's left edge.
  void rangeBandAndLabelBacking() {
    TfrmMain& w = *window_;
    const std::string song = dir_->Path("short.mp3");
    CopyFixture("speech_long_pauses.mp3", song);
    QVERIFY(OpenThroughDialog(*window_, song));
    TRedAz3Media& track = *w.CurrentMedia;
    QTest::mouseClick(w.btnPause, Qt::LeftButton);
    track.APoint = 300;
    track.BPoint = 100;
    track.Media->SetBytePosition(600 * track.BytesPerPixel);
    Tick();
    QImage screen = Screen();
    const QImage wave = track.WaveBitmap.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < 121; y += 3) {
      for (int x : {101, 180, 299}) {
        const QColor shown(screen.pixel(x, y)), under(wave.pixel(x, y));
        if (y >= 12 && y < 40 && x < 140) continue;  // the end mark's label
        QVERIFY2(shown.red() > under.red() && shown.blue() > under.blue(),
                 qPrintable(QString("%1,%2").arg(x).arg(y)));
      }
      for (int x : {99, 301, 400, 700}) {
        if (y < 40 && (x == 301 || x == 700)) continue;  // the labels
        QCOMPARE(QColor(screen.pixel(x, y)), QColor(wave.pixel(x, y)));
      }
    }
    QCOMPARE(QColor(screen.pixel(100, 60)), QColor(kYellow));
    QCOMPARE(QColor(screen.pixel(300, 60)), QColor(kAqua));
    // Each label's cell holds its colour on black, nothing of the band or the waveform.
    const auto onBlack = [&](int x0, int y0, QRgb colour) {
      int lit = 0;
      for (int x = x0; x < x0 + 20; ++x)
        for (int y = y0 + 2; y < y0 + 10; ++y) {
          const QRgb pixel = screen.pixel(x, y);
          if (pixel != colour && pixel != qRgb(0, 0, 0)) return false;
          lit += pixel == colour ? 1 : 0;
        }
      return lit > 10;
    };
    QVERIFY(onBlack(103, 24, kYellow));  // over the band
    QVERIFY(onBlack(303, 12, kAqua));
    QVERIFY(onBlack(603, 0, kWhite));

    // The end mark unset: the band goes with it.
    track.BPoint = -1;
    Tick();
    screen = Screen();
    for (int x : {101, 180, 299}) QCOMPARE(QColor(screen.pixel(x, 60)), QColor(wave.pixel(x, 60)));

    // A page turn puts the line at the view's left edge, its label right of it.
    w.MilliSecondsPerPixel = 20;
    QVERIFY(OpenLong());
    QTest::mouseClick(w.btnAutoScroll, Qt::LeftButton);
    TRedAz3Media& wide = *w.CurrentMedia;
    wide.Media->SetBytePosition(2000 * wide.BytesPerPixel);
    Tick();
    // Held from here, so that the line stands still however late the shot comes; the pixel or two
    // played meanwhile are drawn by the next tick.
    QTest::mouseClick(w.btnPause, Qt::LeftButton);
    Tick();
    const int scrolled = w.ScrollBox1->horizontalScrollBar()->value();
    QVERIFY(scrolled >= 2000 && scrolled < 2100);
    const int line = wide.BytesToPixel(wide.Media->GetBytePosition()) - scrolled;
    QVERIFY2(line >= 0 && line < 10, qPrintable(QString::number(line)));
    screen = Screen(scrolled);
    QCOMPARE(QColor(screen.pixel(line, 60)), QColor(kWhite));
    QVERIFY(LabelStartsAt(screen, kWhite, 0, line + 2, line));
  }

  // The columns a tick restores come out exactly as a copy of the whole waveform gives them, and
  // what reaches the screen is the chart's visible part.
  void tickRestoresAsTheWholeCopy() {
    TfrmMain& w = *window_;
    w.MilliSecondsPerPixel = 20;
    QVERIFY(OpenLong());
    TRedAz3Media& track = *w.CurrentMedia;
    QTest::mouseClick(w.btnPause, Qt::LeftButton);
    QScrollBar* scroll = w.ScrollBox1->horizontalScrollBar();
    auto* random = QRandomGenerator::global();
    const int lastPixel = static_cast<int>(track.Media->GetLengthMs() / 20) - 1;
    const int edges[] = {0, 1, 940, 944, 945, 946, 950, 964, 965, 1930, 3960, lastPixel};
    for (int step = 0; step < 80; ++step) {
      auto pick = [&] {
        return random->bounded(4) == 0 ? edges[random->bounded(12)] : random->bounded(lastPixel);
      };
      // Every other step the marks stay, and with them the band between them, which the chart
      // then keeps rather than draws again.
      if (step % 2 == 0) {
        track.APoint = random->bounded(5) == 0 ? -1 : pick();
        track.BPoint = random->bounded(5) == 0 ? -1 : pick();
        if (step % 3 == 2) track.BPoint = track.APoint + random->bounded(-3, 4);  // overlapping labels
      }
      track.Media->SetBytePosition(pick() * track.BytesPerPixel);
      if (step % 7 == 0) scroll->setValue(random->bounded(4000));
      Tick();
      const QImage partial = track.ChartBitmap.copy();
      const QImage screen = Screen(scroll->value());
      QCOMPARE(screen, partial.copy(scroll->value(), 0, screen.width(), 121));
      w.WholeChartCopy = true;
      Tick();
      w.WholeChartCopy = false;
      QCOMPARE(partial, track.ChartBitmap);
    }
  }

  // The view turns a page when the line leaves it on the right or stands at or left of its left
  // edge, only while playing and only with the button down.
  void automaticScrolling() {
    TfrmMain& w = *window_;
    w.MilliSecondsPerPixel = 20;
    QVERIFY(OpenLong());
    TRedAz3Media& track = *w.CurrentMedia;
    QScrollBar* scroll = w.ScrollBox1->horizontalScrollBar();
    auto tickAt = [&](int pixel) {
      track.Media->SetBytePosition(pixel * track.BytesPerPixel);
      Tick();
      return scroll->value();
    };
    QVERIFY(!w.btnAutoScroll->isChecked());
    scroll->setValue(965);
    QCOMPARE(tickAt(3000), 965);  // up: never moves
    QCOMPARE(tickAt(10), 965);

    QTest::mouseClick(w.btnAutoScroll, Qt::LeftButton);
    QVERIFY(w.btnAutoScroll->isChecked());
    QVERIFY(Playing());
    scroll->setValue(965);
    QCOMPARE(tickAt(1000), 965);  // d = 35
    QCOMPARE(tickAt(1929), 965);  // d = 964
    const int turned = tickAt(1930);
    QVERIFY2(turned >= 1930 && turned < 1940, qPrintable(QString::number(turned)));  // d = 965
    const int back = tickAt(500);
    QVERIFY2(back >= 500 && back < 510, qPrintable(QString::number(back)));  // left of the view
    // The view starts where the tick drew the line. Held from here, so that the line stands still
    // however late the shot comes; the pixel or two played meanwhile are drawn by the next tick.
    QTest::mouseClick(w.btnPause, Qt::LeftButton);  // paused: no scrolling either
    Tick();
    const int line = track.BytesToPixel(track.Media->GetBytePosition()) - back;
    QVERIFY2(line >= 0 && line < 10, qPrintable(QString::number(line)));
    QCOMPARE(QColor(Screen(back).pixel(line, 60)), QColor(kWhite));

    scroll->setValue(965);
    QCOMPARE(tickAt(3000), 965);
  }

  // A piece plays from memory beside the paused source; Play source resumes the source where it
  // paused, with its time and path back.
  void playPieceThenSource() {
    TfrmMain& w = *window_;
    const std::string song = dir_->Path("song.mp3");
    CopyFixture("speech_long_pauses.mp3", song);
    const std::string piece = dir_->Path("song/piece.mp3");
    CopyFixture("export_stereo_44k_3s.mp3", piece);
    QVERIFY(OpenThroughDialog(*window_, song));
    TRedAz3Media* source = w.SourceMedia.get();

    // Nothing selected: nothing happens.
    QTest::keyClick(w.windowHandle(), Qt::Key_F8);
    QCOMPARE(w.CurrentMedia, source);

    source->Media->SetBytePosition(source->Media->GetBytePosition() + 200000);
    QTest::qWait(200);
    QListWidgetItem* item = w.lbMp3Files->item(0);
    const QPoint at = w.lbMp3Files->visualItemRect(item).center();
    QTest::mouseClick(w.lbMp3Files->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(w.lbMp3Files->viewport(), Qt::LeftButton, {}, at);
    QVERIFY(w.SegmentMedia);
    QCOMPARE(w.CurrentMedia, w.SegmentMedia.get());
    QCOMPARE(w.lblTotalTime->text(), TfrmMain::FormatPlayTime(w.SegmentMedia->Media->GetLengthMs()));
    QVERIFY(w.lblTotalTime->text().startsWith("00:03."));
    QCOMPARE(w.StatusBar1Panels[1]->text(), QString::fromStdString(piece));
    QCOMPARE(source->Media->GetPlayState(), 1);
    QVERIFY(!source->Media->GetOnUpdate());
    const std::int32_t pausedAt = source->Media->GetBytePosition();
    QVERIFY(Playing());

    // F8 again loads the piece afresh, from its start; so does the tool button.
    TRedAz3Media* firstPiece = w.SegmentMedia.get();
    QTest::keyClick(w.windowHandle(), Qt::Key_F8);
    QVERIFY(w.SegmentMedia.get() != firstPiece);
    QTest::mouseClick(w.btnTest, Qt::LeftButton);
    QCOMPARE(w.CurrentMedia, w.SegmentMedia.get());
    QCOMPARE(source->Media->GetBytePosition(), pausedAt);

    QTest::keyClick(w.windowHandle(), Qt::Key_F7);
    QCOMPARE(w.CurrentMedia, source);
    QCOMPARE(w.lblTotalTime->text(), TfrmMain::FormatPlayTime(source->Media->GetLengthMs()));
    QCOMPARE(w.StatusBar1Panels[1]->text(), QString::fromStdString(song));
    QCOMPARE(w.SegmentMedia->Media->GetPlayState(), 1);
    QVERIFY(Playing());
    QVERIFY(source->Media->GetBytePosition() >= pausedAt);
    QVERIFY(source->Media->GetBytePosition() < pausedAt + 200000);  // resumed, not from the start

    // The source shown already and stopped: Play source starts it again where it stands.
    source->Media->Stop();
    QTest::mouseClick(w.btnMake, Qt::LeftButton);
    QVERIFY(Playing());
    QCOMPARE(w.CurrentMedia, source);

    // A piece removed outside the program is passed over.
    fs::remove(piece);
    TRedAz3Media* lastPiece = w.SegmentMedia.get();
    QTest::keyClick(w.windowHandle(), Qt::Key_F8);
    QCOMPARE(w.SegmentMedia.get(), lastPiece);
    QCOMPARE(w.CurrentMedia, source);
    QCOMPARE(boxes_->boxes.size(), 0);
  }

  // Delete acts on the selected item, not on the one under the pointer; a file that cannot be
  // deleted stays listed, with a notice that says why.
  void deletePiece() {
    TfrmMain& w = *window_;
    // The desktop's trash of this test, not the user's.
    const std::string dataHome = dir_->Path("data");
    testsupport::ScopedEnv data("XDG_DATA_HOME", dataHome.c_str());
    const std::string song = dir_->Path("song.mp3");
    CopyFixture("export_stereo_44k_3s.mp3", song);
    const std::string a = dir_->Path("song/a.mp3"), b = dir_->Path("song/b.mp3");
    CopyFixture("export_stereo_44k_3s.mp3", a);
    CopyFixture("export_stereo_44k_3s.mp3", b);
    QVERIFY(OpenThroughDialog(*window_, song));
    QListWidgetItem* itemA = Item(a);
    QListWidgetItem* itemB = Item(b);
    QVERIFY(itemA && itemB);
    QTest::mouseClick(w.lbMp3Files->viewport(), Qt::LeftButton, {},
                      w.lbMp3Files->visualItemRect(itemA).center());
    QVERIFY(itemA->isSelected());

    // The question, answered Cancel: nothing goes.
    RightClickMenuOn(itemB);
    QVERIFY(itemA->isSelected() && !itemB->isSelected());
    w.mmiDelete->trigger();
    w.PopupMenu1->close();
    QCOMPARE(boxes_->boxes.size(), 1);
    QCOMPARE(boxes_->boxes[0].text, QStringLiteral("是否删除选定的MP3片段？\na.mp3"));  // names the piece
    QCOMPARE(boxes_->boxes[0].title, QStringLiteral("提醒"));
    QCOMPARE(boxes_->boxes[0].icon, QMessageBox::Question);
    QCOMPARE(boxes_->boxes[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(boxes_->boxes[0].defaultButton, QMessageBox::Cancel);
    QVERIFY(fs::exists(a));
    QCOMPARE(w.lbMp3Files->count(), 2);

    // OK: the selected file goes, and its item.
    boxes_->answer = QMessageBox::Ok;
    RightClickMenuOn(itemB);
    w.mmiDelete->trigger();
    w.PopupMenu1->close();
    QVERIFY(!fs::exists(a));
    QVERIFY(fs::exists(b));
    QCOMPARE(SortedItems(w.lbMp3Files), QStringList{QString::fromStdString(b)});
    // Into the trash, from where it can be put back; and nothing is selected after it, so a
    // second Delete takes no piece the user never picked.
    QVERIFY(fs::exists(dir_->Path("data/Trash/files/a.mp3")));
    QVERIFY(fs::exists(dir_->Path("data/Trash/info/a.mp3.trashinfo")));
    QVERIFY(w.lbMp3Files->selectedItems().isEmpty());
    w.mmiDelete->trigger();  // nothing selected: nothing asked, nothing gone
    QCOMPARE(boxes_->boxes.size(), 2);
    QVERIFY(fs::exists(b));

    // Cannot be deleted: the notice, the item stays.
    Undeletable locked(b);
    if (!locked.ok()) QSKIP("cannot make a file undeletable here");
    w.lbMp3Files->item(0)->setSelected(true);
    w.mmiDelete->trigger();
    QVERIFY(fs::exists(b));
    QCOMPARE(SortedItems(w.lbMp3Files), QStringList{QString::fromStdString(b)});
    const MessageBoxes::Request& notice = boxes_->boxes.last();
    QCOMPARE(notice.title, QStringLiteral("提醒"));
    QCOMPARE(notice.icon, QMessageBox::Information);
    QVERIFY2(notice.text.contains(QString::fromStdString(b)), qPrintable(notice.text));
    QVERIFY2(notice.text.contains(QString::fromLocal8Bit(std::strerror(EPERM))), qPrintable(notice.text));
  }

  // The Delete key on the list is the menu's Delete: the same question, the trash, and nothing
  // selected after it; also right after the menu was opened and closed without a choice.
  void deleteKeyInTheList() {
    TfrmMain& w = *window_;
    testsupport::ScopedEnv data("XDG_DATA_HOME", dir_->Path("data").c_str());
    const std::string song = dir_->Path("song.mp3");
    CopyFixture("export_stereo_44k_3s.mp3", song);
    const std::string a = dir_->Path("song/a.mp3"), b = dir_->Path("song/b.mp3");
    CopyFixture("export_stereo_44k_3s.mp3", a);
    CopyFixture("export_stereo_44k_3s.mp3", b);
    QVERIFY(OpenThroughDialog(*window_, song));
    QTest::mouseClick(w.lbMp3Files->viewport(), Qt::LeftButton, {},
                      w.lbMp3Files->visualItemRect(Item(a)).center());
    RightClickMenuOn(Item(a));
    QTest::keyClick(w.PopupMenu1, Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return !w.PopupMenu1->isVisible(); }, 2000));

    // Shift+Delete is not the command; Delete asks, and Cancel keeps the piece.
    QTest::keyClick(w.lbMp3Files, Qt::Key_Delete, Qt::ShiftModifier);
    QCOMPARE(boxes_->boxes.size(), 0);
    QTest::keyClick(w.lbMp3Files, Qt::Key_Delete);
    QCOMPARE(boxes_->boxes.size(), 1);
    QCOMPARE(boxes_->boxes[0].text, QStringLiteral("是否删除选定的MP3片段？\na.mp3"));
    QCOMPARE(boxes_->boxes[0].defaultButton, QMessageBox::Cancel);
    QVERIFY(fs::exists(a));

    boxes_->answer = QMessageBox::Ok;
    QTest::keyClick(w.lbMp3Files, Qt::Key_Delete);
    QVERIFY(!fs::exists(a));
    QVERIFY(fs::exists(dir_->Path("data/Trash/files/a.mp3")));
    QCOMPARE(SortedItems(w.lbMp3Files), QStringList{QString::fromStdString(b)});
    QVERIFY(w.lbMp3Files->selectedItems().isEmpty());
    QTest::keyClick(w.lbMp3Files, Qt::Key_Delete);  // nothing selected: nothing asked, nothing gone
    QCOMPARE(boxes_->boxes.size(), 2);
    QVERIFY(fs::exists(b));
  }

  // Where no trash can be made, the piece is deleted for good, and the notice says so.
  void deleteWithoutTrashSaysSo() {
    TfrmMain& w = *window_;
    WriteText(dir_->Path("plain"), "not a folder");
    const std::string dataHome = dir_->Path("plain/data");  // under a file: no trash there
    testsupport::ScopedEnv data("XDG_DATA_HOME", dataHome.c_str());
    const std::string song = dir_->Path("song.mp3"), a = dir_->Path("song/a.mp3");
    CopyFixture("export_stereo_44k_3s.mp3", song);
    CopyFixture("export_stereo_44k_3s.mp3", a);
    QVERIFY(OpenThroughDialog(*window_, song));
    QTest::mouseClick(w.lbMp3Files->viewport(), Qt::LeftButton, {},
                      w.lbMp3Files->visualItemRect(Item(a)).center());
    boxes_->answer = QMessageBox::Ok;
    w.mmiDelete->trigger();
    QVERIFY(!fs::exists(a));
    QCOMPARE(w.lbMp3Files->count(), 0);
    QCOMPARE(boxes_->boxes.last().text, QStringLiteral("没有回收站，a.mp3 已被永久删除。"));
  }

  // At the end the channel stops by itself and the ticks go on: the line stays at the end, the
  // elapsed time reads 0 and the lyric label shows the line for time 0, as plain text.
  void endOfFile() {
    TfrmMain& w = *window_;
    const std::string song = dir_->Path("end.mp3");
    CopyFixture("export_stereo_44k_3s.mp3", song);
    // GB18030 bytes after the markup-like first line.
    WriteText(dir_->Path("end.lrc"), "[00:00.00]<b>x</b>\r\n[00:01.00]\xC4\xE3\xBA\xC3\r\n");
    QVERIFY(OpenThroughDialog(*window_, song));
    TRedAz3Media& track = *w.CurrentMedia;
    QVERIFY(!track.Media->IsScanning());  // lyrics: no scan
    QTest::qWait(250);
    QCOMPARE(w.lblLRC->text(), QString("<b>x</b>"));
    QCOMPARE(w.lblLRC->textFormat(), Qt::PlainText);
    track.Media->SetBytePosition(track.Media->GetBytePosition() + 200000);  // past 1 s
    Tick();
    QCOMPARE(w.lblLRC->text(), QStringLiteral("你好"));
    QVERIFY(QTest::qWaitFor([&] { return track.Media->GetPlayState() == 2; }, 5000));
    QTest::qWait(450);  // ticks go on
    QCOMPARE(w.lblLapseTime->text(), QString("00:00.00"));
    QCOMPARE(w.lblLRC->text(), QString("<b>x</b>"));
    // A pixel is never less than 20 ms, so this short file's waveform ends before the chart does.
    const int end = track.Media->GetBytePosition() / track.BytesPerPixel;
    const int waveEnd = track.Media->GetLengthMs() / track.Media->BytesToMs(track.BytesPerPixel);
    QVERIFY2(std::abs(end - waveEnd) <= 2, qPrintable(QString("%1 %2").arg(end).arg(waveEnd)));
    QCOMPARE(QColor(Screen().pixel(std::min(end, 964), 60)), QColor(kWhite));
    for (QLabel* label : {w.lblTotalTime, w.lblLapseTime, w.StatusBar1Panels[1]})
      QCOMPARE(label->textFormat(), Qt::PlainText);
  }

  // Files named on the command line, as main() hands them over: the first MP3 (any case of the
  // extension), made absolute against the folder the program started in; none, a notice.
  void commandLineOpensTheFirstMp3_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("opened");  // empty: nothing opened
    QTest::addColumn<QString>("box");
    QTest::newRow("one file") << QStringList{"song.mp3"} << "song.mp3"
                              << "";
    QTest::newRow("non-MP3s before") << QStringList{"notes.txt", "song.mp3.txt", "LOUD.MP3", "song.mp3"}
                                     << "LOUD.MP3"
                                     << "";
    QTest::newRow("absolute path") << QStringList{"@/song.mp3"} << "song.mp3"
                                   << "";
    QTest::newRow("no MP3") << QStringList{"notes.txt", "mp3"} << "" << QStringLiteral("只能打开MP3文件！");
    QTest::newRow("MP3 gone") << QStringList{"gone.mp3", "song.mp3"} << ""
                              << "Cannot open file";
  }
  void commandLineOpensTheFirstMp3() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, opened);
    QFETCH(QString, box);
    for (const char* name : {"song.mp3", "LOUD.MP3"})
      CopyFixture("export_stereo_44k_3s.mp3", dir_->Path(name));
    WriteText(dir_->Path("notes.txt"), "text");
    WriteText(dir_->Path("song.mp3.txt"), "text");
    WriteText(dir_->Path("mp3"), "text");
    CopyFixture("export_stereo_44k_3s.mp3", dir_->Path("song/piece.mp3"));
    const fs::path started = fs::current_path();
    fs::current_path(dir_->Dir());
    std::vector<std::string> files;
    for (const QString& argument : arguments)
      files.push_back(argument.startsWith('@') ? dir_->Dir().string() + argument.mid(1).toStdString()
                                               : argument.toStdString());
    window_->OpenHandedFiles(files);
    fs::current_path(started);

    TfrmMain& w = *window_;
    if (opened.isEmpty()) {
      QCOMPARE(boxes_->boxes.size(), 1);
      QVERIFY2(boxes_->boxes[0].text.startsWith(box), qPrintable(boxes_->boxes[0].text));
      QVERIFY(!w.CurrentMedia);
      QCOMPARE(w.Notebook1->currentIndex(), 1);  // still the guide
      return;
    }
    QCOMPARE(boxes_->boxes.size(), 0);
    const std::string path = dir_->Path(opened.toStdString());
    QCOMPARE(w.CurrentMedia, w.SourceMedia.get());
    QCOMPARE(w.CurrentMedia->FileName, path);
    QCOMPARE(w.StatusBar1Panels[1]->text(), QString::fromStdString(path));
    QCOMPARE(w.SegmentFolder, TRedAz3Media::WithoutExtension(path));
    QCOMPARE(w.lbMp3Files->count(), opened == "song.mp3" ? 1 : 0);
    QCOMPARE(w.Notebook1->currentIndex(), 0);
    QVERIFY(Playing());
  }

  // The notice for a handed-over file that is no MP3 is the program's notice box.
  void notMp3NoticeIsANotice() {
    window_->OpenHandedFiles({dir_->Path("a.wav")});
    QCOMPARE(boxes_->boxes.size(), 1);
    QCOMPARE(boxes_->boxes[0].title, QStringLiteral("提醒"));
    QCOMPARE(boxes_->boxes[0].icon, QMessageBox::Information);
    QCOMPARE(boxes_->boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  }

  // Files dropped on the window: local files are taken and go the command line's way; addresses
  // that are no local file are refused at the entry.
  void droppedFilesOpen() {
    TfrmMain& w = *window_;
    const std::string song = dir_->Path("dropped.mp3");
    CopyFixture("export_stereo_44k_3s.mp3", song);
    WriteText(dir_->Path("notes.txt"), "text");

    QCOMPARE(Drop({QUrl("https://example.org/a.mp3")}), false);
    QCOMPARE(boxes_->boxes.size(), 0);

    QCOMPARE(Drop({QUrl::fromLocalFile(QString::fromStdString(dir_->Path("notes.txt")))}), true);
    QCOMPARE(boxes_->Count(QStringLiteral("只能打开MP3文件！")), 1);
    QVERIFY(!w.CurrentMedia);

    QCOMPARE(Drop({QUrl("https://example.org/b.mp3"),
                   QUrl::fromLocalFile(QString::fromStdString(dir_->Path("notes.txt"))),
                   QUrl::fromLocalFile(QString::fromStdString(song))}),
             true);
    QCOMPARE(boxes_->boxes.size(), 1);
    QVERIFY(w.CurrentMedia);
    QCOMPARE(w.CurrentMedia->FileName, song);
    QCOMPARE(w.Notebook1->currentIndex(), 0);
    QVERIFY(Playing());
  }

  // Closing with both tracks loaded and a scan running frees them before the audio output.
  void closeWithTracksLoaded() {
    TfrmMain& w = *window_;
    const std::string song = dir_->Path("song.mp3");
    CopyFixture("speech_short_pauses.mp3", song);
    CopyFixture("export_stereo_44k_3s.mp3", dir_->Path("song/a.mp3"));
    QVERIFY(OpenThroughDialog(*window_, song));
    QVERIFY(w.SourceMedia->Media->IsScanning());
    w.lbMp3Files->item(0)->setSelected(true);
    QTest::mouseClick(w.btnTest, Qt::LeftButton);
    QVERIFY(w.SegmentMedia);
    QTest::mouseClick(w.btnClose, Qt::LeftButton);
    window_.reset();
    QCOMPARE(boxes_->boxes.size(), 0);
  }

 private:
  // Drags the addresses onto the middle of the window and drops them; whether the window took the
  // drag.
  bool Drop(const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = window_->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &drop);
    return drop.isAccepted();
  }

  bool OpenLong() {
    const std::string song = dir_->Path("long.mp3");
    CopyFixture("window_tones_80s.mp3", song);
    return OpenThroughDialog(*window_, song) && window_->CurrentMedia;
  }

  bool Playing() const { return windowtest::Playing(*window_); }

  void Tick() { window_->CurrentMedia->Media->TimerTick(); }

  // The chart's visible part on screen; the view stands at `scrolled` chart pixels.
  QImage Screen(int scrolled = -1) { return windowtest::ChartOnScreen(*window_, scrolled); }

  // The leftmost pixel of the colour in the label's rows, not counting the line's own column,
  // lies within two pixels right of `x`.
  static bool LabelStartsAt(const QImage& screen, QRgb colour, int labelY, int x, int lineX) {
    for (int px = 0; px < screen.width(); ++px) {
      if (px == lineX) continue;
      for (int y = labelY; y < labelY + 12 && y < screen.height(); ++y)
        if (screen.pixel(px, y) == colour) {
          if (px >= x && px <= x + 2) return true;
          qWarning("label starts at %d, expected %d", px, x);
          return false;
        }
    }
    qWarning("no label");
    return false;
  }
  static int LabelRightOf(const QImage& screen, QRgb colour, int labelY, int lineX) {
    int right = -1;
    for (int px = 0; px < screen.width(); ++px)
      for (int y = labelY; y < labelY + 12; ++y)
        if (px != lineX && screen.pixel(px, y) == colour) right = std::max(right, px);
    return right;
  }

  QListWidgetItem* Item(const std::string& path) {
    for (int i = 0; i < window_->lbMp3Files->count(); ++i)
      if (window_->lbMp3Files->item(i)->text() == QString::fromStdString(path))
        return window_->lbMp3Files->item(i);
    return nullptr;
  }

  // A right click on the item, as the platform sends it: the press, then the context menu.
  void RightClickMenuOn(QListWidgetItem* item) {
    QWidget* viewport = window_->lbMp3Files->viewport();
    const QPoint at = window_->lbMp3Files->visualItemRect(item).center();
    QTest::mousePress(viewport, Qt::RightButton, {}, at);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &menu);
    QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
    QVERIFY(QTest::qWaitFor([&] { return window_->PopupMenu1->isVisible(); }, 2000));
  }
};

BREVANTO_QTEST_MAIN(TApplication, TfrmMainWorkTest)

#include "TfrmMainWorkTest.moc"
