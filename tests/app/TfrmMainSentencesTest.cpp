// The sentence commands of the piece list's popup menu on the real window: the sentences saved as
// an LRC file (also the S key), never over one that is there, and every sentence cut into the
// piece folder, with a progress dialog whose Cancel keeps what is written.

#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <memory>
#include <string>

#include "QtTestSupport.h"
#include "TApplication.h"
#include "TFileStream.h"
#include "TIni.h"
#include "TMemoryStream.h"
#include "TestSupport.h"
#include "TfrmMain.h"
#include "UnitMp3DataUtil.h"
#include "WindowTestSupport.h"

using testsupport::CopyFixture;
using testsupport::ReadAll;
using testsupport::ReadText;
using testsupport::ScratchDir;
using testsupport::WriteText;

namespace {

// The starts the level scan finds in speech_five_sentences.mp3, and its LRC text.
const std::int32_t kFiveStarts[] = {360, 5480, 11280, 17420, 23480};
const char* const kFiveLrc = "[00:00.36]\r\n[00:05.48]\r\n[00:11.28]\r\n[00:17.42]\r\n[00:23.48]\r\n";

std::vector<std::uint8_t> CutOf(const std::string& src, std::int64_t startMs, std::int64_t lengthMs) {
  TFileStream source(src, TFileStream::fmOpenRead);
  TMemoryStream piece;
  RedAz3SegmentToStream(static_cast<std::int32_t>(lengthMs), static_cast<std::int32_t>(startMs), source,
                        piece);
  return piece.Bytes();
}

}  // namespace

namespace {

// Notes every progress dialog the application shows, and clicks its Cancel button once it is up.
class ProgressShown : public QObject {
 public:
  explicit ProgressShown(bool cancel) : cancel_(cancel) { qApp->installEventFilter(this); }
  ~ProgressShown() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* progress = qobject_cast<QProgressDialog*>(watched)) {
        seen = true;
        if (cancel_)
          QTimer::singleShot(0, progress, [progress] {
            QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
          });
      }
    }
    return QObject::eventFilter(watched, event);
  }
  bool seen = false;

 private:
  bool cancel_;
};

}  // namespace

class TfrmMainSentencesTest : public windowtest::WindowTest {
  Q_OBJECT

 private slots:
  void init() {
    BREVANTO_SKIP_WITHOUT_SOUND_SERVER();
    QVERIFY(StartWindow());
  }
  void cleanup() { EndWindow(); }

  // S writes song.lrc beside song.mp3, which the track then reads its lines from; the menu item
  // finds it there, asks for another name (a taken one is asked again) and writes that file.
  void saveSentencesByKeyThenAgainByMenu() {
    const std::string song = dir_->Path("song.mp3");
    CopyFixture("speech_five_sentences.mp3", song);
    QVERIFY(OpenScanned(song));
    TAudioMedia& media = *window_->CurrentMedia->Media;

    QTest::keyClick(window_->windowHandle(), Qt::Key_S);
    QCOMPARE(ReadText(dir_->Path("song.lrc")), std::string(kFiveLrc));
    QCOMPARE(
        boxes_->Count(QStringLiteral("句子已保存到 %1").arg(QString::fromStdString(dir_->Path("song.lrc")))),
        1);
    QCOMPARE(media.GetLyrics().Count(), 5);
    for (int i = 0; i < 5; ++i) QCOMPARE(media.GetLyrics().GetItem(i).StartMs, kFiveStarts[i] / 10 * 10);

    WriteText(dir_->Path("taken.lrc"), "kept");
    QStringList prompts;
    AnswerNextModal([&](QDialog* dialog) {
      prompts << dialog->findChild<QLabel*>("Prompt")->text() + "|" + dialog->windowTitle();
      AnswerNextModal([&](QDialog* again) {
        prompts << again->windowTitle();
        QTest::keyClicks(QApplication::focusWidget(), "second");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      });
      QTest::keyClicks(QApplication::focusWidget(), "taken");
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    ChooseFromPopup(window_->mmiSaveSentences, /*byMenuKey=*/true);
    QCOMPARE(prompts, (QStringList{QStringLiteral("文件名：|song.lrc 已存在，请输入另一个LRC文件名"),
                                   QStringLiteral("taken.lrc 已存在，请输入另一个LRC文件名")}));
    QCOMPARE(ReadText(dir_->Path("second.lrc")), std::string(kFiveLrc));
    QCOMPARE(ReadText(dir_->Path("song.lrc")), std::string(kFiveLrc));
    QCOMPARE(ReadText(dir_->Path("taken.lrc")), std::string("kept"));

    // A question cancelled writes nothing.
    AnswerNextModal([](QDialog*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); });
    ChooseFromPopup(window_->mmiSaveSentences, /*byMenuKey=*/false);
    QCOMPARE(ScratchDir::NamesIn(dir_->Dir().string()),
             (std::vector<std::string>{"second.lrc", "song.lrc", "song.mp3", "taken.lrc"}));
  }

  // Once confirmed, every sentence is a piece in the piece folder, named as split names them (the
  // line's text in the name where it has one), and listed; a piece of the same name is replaced,
  // other files stay. Not confirmed, nothing is written.
  void cutEverySentence_data() {
    QTest::addColumn<QString>("lrc");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("scanned") << QString()
                             << QStringList{"001.mp3", "002.mp3", "003.mp3", "004.mp3", "005.mp3"};
    QTest::newRow("lines") << QStringLiteral("[00:01.00]Hello / you\n[00:07.50]\n[00:20.00]你好\n")
                           << QStringList{"001 Hello _ you.mp3", "002.mp3", "003 你好.mp3"};
  }
  void cutEverySentence() {
    QFETCH(QString, lrc);
    QFETCH(QStringList, names);
    const std::string song = dir_->Path("song.mp3");
    CopyFixture("speech_five_sentences.mp3", song);
    if (!lrc.isEmpty()) WriteText(dir_->Path("song.lrc"), lrc.toStdString());
    std::filesystem::create_directories(dir_->Path("song"));
    WriteText(dir_->Path("song/001.mp3"), "an earlier piece");
    WriteText(dir_->Path("song/notes.txt"), "kept");
    QVERIFY(OpenScanned(song));

    boxes_->answer = QMessageBox::Cancel;
    ChooseFromPopup(window_->mmiCutSentences, /*byMenuKey=*/true);
    QCOMPARE(ReadText(dir_->Path("song/001.mp3")), std::string("an earlier piece"));

    boxes_->answer = QMessageBox::Ok;
    ChooseFromPopup(window_->mmiCutSentences, /*byMenuKey=*/false);
    QCOMPARE(boxes_->boxes.size(), 2);
    QCOMPARE(boxes_->boxes.back().text, QStringLiteral("将%1个句子剪取到 %2 吗？同名的MP3片段将被替换。")
                                            .arg(names.size())
                                            .arg(QString::fromStdString(dir_->Path("song"))));
    std::vector<std::int64_t> starts;
    if (lrc.isEmpty())
      starts.assign(std::begin(kFiveStarts), std::end(kFiveStarts));
    else
      starts = {1000, 7500, 20000};
    std::vector<std::string> expected = {"notes.txt"};
    QStringList listed;
    for (int i = 0; i < names.size(); ++i) {
      const std::string name = names[i].toStdString();
      expected.push_back(name);
      listed << QString::fromStdString(dir_->Path("song/" + name));
      const std::int64_t length = i + 1 < names.size() ? starts[i + 1] - starts[i] : INT32_MAX;
      QVERIFY2(ReadAll(dir_->Path("song/" + name)) == CutOf(song, starts[i], length), name.c_str());
    }
    if (!names.contains("001.mp3")) {  // another name: the earlier piece stays
      expected.push_back("001.mp3");
      listed << QString::fromStdString(dir_->Path("song/001.mp3"));
      QCOMPARE(ReadText(dir_->Path("song/001.mp3")), std::string("an earlier piece"));
    }
    std::sort(expected.begin(), expected.end());
    listed.sort();
    QCOMPARE(ScratchDir::NamesIn(dir_->Path("song")), expected);
    QCOMPARE(windowtest::SortedItems(window_->lbMp3Files), listed);
    QVERIFY(window_->findChild<QProgressDialog*>() == nullptr);  // 30 s: no progress shown
  }

  // A file over a minute shows the progress: run through, every sentence is written; cancelled,
  // the pieces written so far stay, in order, and nothing else is touched.
  void longFileShowsProgressAndCancelKeepsWhatIsWritten() {
    const std::vector<std::uint8_t> bursts = testsupport::ReadFixture("window_bursts_11k_3min.mp3");
    std::vector<std::uint8_t> long_;
    for (int i = 0; i < 10; ++i) long_.insert(long_.end(), bursts.begin(), bursts.end());  // 30 minutes
    for (const bool cancel : {false, true}) {
      const std::string song = dir_->Path(cancel ? "half.mp3" : "whole.mp3");
      testsupport::WriteAll(song, cancel ? long_ : bursts);
      const std::string folder = dir_->Path(cancel ? "half" : "whole");
      std::filesystem::create_directories(folder);
      WriteText(folder + "/keep.mp3", "kept");
      QVERIFY(OpenScanned(song));
      const int sentences = window_->CurrentMedia->Media->GetLyrics().Count();
      QCOMPARE(sentences, cancel ? 300 : 30);

      // Seen as it is shown, however soon the pieces are written: a dialog polled for may have
      // come and gone between two looks. Cancel is clicked once it is on the screen.
      ProgressShown shown(cancel);
      boxes_->answer = QMessageBox::Ok;
      ChooseFromPopup(window_->mmiCutSentences, /*byMenuKey=*/true);
      QVERIFY(shown.seen);
      std::vector<std::string> names = ScratchDir::NamesIn(folder);
      QCOMPARE(names.back(), std::string("keep.mp3"));
      names.pop_back();
      QCOMPARE(ReadText(folder + "/keep.mp3"), std::string("kept"));
      if (cancel) {
        QVERIFY2(!names.empty() && static_cast<int>(names.size()) < sentences,
                 std::to_string(names.size()).c_str());
      } else {
        QCOMPARE(static_cast<int>(names.size()), sentences);
      }
      const TLyricHandle& store = window_->CurrentMedia->Media->GetLyrics();
      for (std::size_t i = 0; i < names.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%03zu.mp3", i + 1);
        QCOMPARE(names[i], std::string(name));
        const std::int64_t start = store.GetItem(static_cast<int>(i)).StartMs;
        const std::int64_t length = static_cast<int>(i) + 1 < sentences
                                        ? store.GetItem(static_cast<int>(i) + 1).StartMs - start
                                        : INT32_MAX;
        QVERIFY2(ReadAll(folder + "/" + names[i]) == CutOf(song, start, length), name);
      }
      QCOMPARE(window_->lbMp3Files->count(), static_cast<int>(names.size()) + 1);
      QVERIFY(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == nullptr; }, 2000));
    }
  }

 private:
  // Opens the file by a drop, as a user may, and waits for its sentences.
  bool OpenScanned(const std::string& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    const QPoint at = window_->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &drop);
    if (!window_->CurrentMedia || window_->CurrentMedia->FileName != path) return false;
    return QTest::qWaitFor([&] { return !window_->CurrentMedia->Media->IsScanning(); }, 30000);
  }

  // Opens the piece list's popup menu with the menu key or a right click, and chooses the item
  // with the arrow keys and Enter.
  void ChooseFromPopup(QAction* item, bool byMenuKey) {
    QListWidget* list = window_->lbMp3Files;
    QWidget* viewport = list->viewport();
    if (byMenuKey) {
      // The key, then the context menu that the desktop's platform makes of it (the offscreen one
      // makes none).
      list->setFocus();
      QTest::keyPress(list, Qt::Key_Menu);
      QContextMenuEvent menu(QContextMenuEvent::Keyboard, list->rect().center(),
                             list->mapToGlobal(list->rect().center()));
      QApplication::sendEvent(list, &menu);
      QTest::keyRelease(list, Qt::Key_Menu);
    } else {
      const QPoint at(20, 20);
      QTest::mousePress(viewport, Qt::RightButton, {}, at);
      QContextMenuEvent menu(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
      QApplication::sendEvent(viewport, &menu);
      QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
    }
    QVERIFY(QTest::qWaitFor([&] { return window_->PopupMenu1->isVisible(); }, 2000));
    const int steps = static_cast<int>(window_->PopupMenu1->actions().indexOf(item)) + 1;
    for (int i = 0; i < steps; ++i) QTest::keyClick(window_->PopupMenu1, Qt::Key_Down);
    QCOMPARE(window_->PopupMenu1->activeAction(), item);
    QTest::keyClick(window_->PopupMenu1, Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([&] { return !window_->PopupMenu1->isVisible(); }, 2000));
  }
};

BREVANTO_QTEST_MAIN(TApplication, TfrmMainSentencesTest)

#include "TfrmMainSentencesTest.moc"
