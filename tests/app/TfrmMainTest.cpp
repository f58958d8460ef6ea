// The main window as it opens: its controls, the hot keys, start-up with and without a sound
// server, the chart scale read from the settings file, the guide page and the help site.

#include <sys/stat.h>

#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "AES.h"
#include "BuildTexts.h"
#include "QtTestSupport.h"
#include "TApplication.h"
#include "TIni.h"
#include "TPaintBox.h"
#include "TestSupport.h"
#include "TfrmMain.h"
#include "TfrmSetup.h"
#include "WindowTestSupport.h"

namespace {

// Builds a real main window for the tests and compares its widgets, icons, fonts and reactions
// with literal expectations held in tables here. Qt Test calls the private slots, feeding a test
// the rows of its `_data` partner. Tests share two fixtures: a recorder of message boxes and a
// window that is built only when first asked for. A test that depends on the settings file or the
// environment therefore has to prepare it before that first request. Message counts allow for the
// sound error that start-up may add, so those tests hold with or without a sound server.
const QString kNoDeviceMessage = QStringLiteral("Cannot start default audio device!");
// PULSE_SERVER as the test run was started with (scripts/test points it at its private server).
const QByteArray g_pulseServer = qgetenv("PULSE_SERVER");

using testsupport::ScopedEnv;

// What the tool bar holds from left to right; an empty name is an 8-pixel separator.
struct ToolBarEntry {
  const char* name;
  // Index into ImageList1. Separator rows carry 0 as filler, and 0 is also the pause button's real
  // icon, so only the empty name marks a separator.
  int imageIndex;
  const char* hint;
  // Whether the button must be checkable. A checkable one is still expected to be up at start.
  bool check;
};
// Two tests read this table: one derives every button's x from it, the other the complete
// left-to-right order. Inserting a row shifts the expected x of all rows after it. With 13 buttons
// and 7 separators, the last button stands at 20 + 12 * 23 + 7 * 8 = 352.
const ToolBarEntry kToolBar[] = {
    {"tbtnOpen", 4, "打开音频文件", false},
    {"", 0, "", false},
    {"btnMake", 10, "播放初始文件(F7)", false},
    {"btnTest", 9, "试听剪取片段(F8)", false},
    {"", 0, "", false},
    {"btnSetAPoint", 12, "设置起始点(F2)", false},
    {"btnSetBPoint", 11, "设置终止点(F3)", false},
    {"btnRedAz3", 13, "剪取MP3(F5)", false},
    {"", 0, "", false},
    {"btnPlay", 5, "播放", false},
    {"btnPause", 0, "暂停", false},
    {"btnStop", 2, "停止", false},
    {"", 0, "", false},
    {"btnAutoScroll", 15, "自动滚动", true},
    {"", 0, "", false},
    {"btnSetup", 14, "设置每个像素对应的毫秒数", false},
    {"", 0, "", false},
    {"btnWebSite", 8, "帮助网站", false},
    {"", 0, "", false},
    {"btnClose", 7, "退出程序", false},
};

// ClickSpies makes one spy per entry in this order, and ClickCounts matches spies to names by
// index, so both must walk the same array.
const char* const kHotKeyButtons[] = {"btnSetAPoint", "btnSetBPoint", "btnRedAz3", "btnMake", "btnTest"};

// QIcon has no equality operator, so icons are compared as pixels. Rendering at one size and
// converting to one format keeps a mere format difference from making equal pictures unequal.
QImage IconImage(const QIcon& icon) {
  return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Widgets that are neither a group box nor a label give a null string, which compares equal to the
// empty text in their table rows.
QString WidgetText(const QWidget* w) {
  if (auto* box = qobject_cast<const QGroupBox*>(w)) return box->title();
  if (auto* label = qobject_cast<const QLabel*>(w)) return label->text();
  return {};
}

}  // namespace

class TfrmMainTest : public QObject {
  Q_OBJECT

 public:
  // Filled by openUrl while it is registered as the handler. A test clears it first, since the
  // test object lives on from one test to the next.
  QList<QUrl> openedUrls;

 public slots:
  // Has to be a slot, because QDesktopServices calls its handler by name through the meta-object.
  // It is public because Qt Test would run a private slot without arguments as a test, and this
  // group keeps helpers apart from tests.
  void openUrl(const QUrl& url) { openedUrls.append(url); }

 private slots:
  // Runs before each test and again before each data row. The recorder is made before any window
  // so that boxes raised by the window's constructor are caught too.
  void init() {
    TApplication::Instance()->UseLanguage(QLocale::Chinese);  // the captions tested are the Chinese
    boxes_ = std::make_unique<BoxRecorder>();
    // The folder must exist already: neither opening the settings file for writing nor mkfifo
    // creates missing parent folders.
    QDir().mkpath(QFileInfo(QString::fromStdString(DefaultIniFileName())).path());
    QFile::remove(QString::fromStdString(DefaultIniFileName()));
  }
  // The window goes first, so the recorder is still in place for anything the window's destruction
  // might put up.
  void cleanup() {
    window_.reset();
    boxes_.reset();
    // Removing by name also clears away the FIFO that one test leaves in place of the settings
    // file, which would otherwise be met by the next window.
    QFile::remove(QString::fromStdString(DefaultIniFileName()));
  }

  // Walks the table with a running x. The first button is at 20 and the next free place is 43; the
  // separator moves that to 51 for the second button, the third follows at 74, and after another
  // separator the fourth is at 105.
  void toolBarButtons_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("imageIndex");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("check");
    QTest::addColumn<int>("x");
    int x = 20;  // the first button's indent
    for (const ToolBarEntry& e : kToolBar) {
      if (*e.name == '\0') {
        x += 8;
        continue;
      }
      QTest::newRow(e.name) << e.name << e.imageIndex << QString::fromUtf8(e.hint) << e.check << x;
      x += 23;
    }
  }
  void toolBarButtons() {
    QFETCH(QString, name);
    QFETCH(int, imageIndex);
    QFETCH(QString, hint);
    QFETCH(bool, check);
    QFETCH(int, x);
    TfrmMain& w = Window();
    auto* button = w.findChild<QToolButton*>(name);
    QVERIFY2(button, qPrintable(name + " is missing"));
    QCOMPARE(button->parentWidget(), w.ToolBar1);
    // The width of 23 equals the step used for x, so buttons with no separator between them touch.
    QCOMPARE(button->geometry(), QRect(x, 3, 23, 22));
    QCOMPARE(button->toolTip(), hint);
    QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
    QCOMPARE(button->text(), QString());
    QCOMPARE(button->iconSize(), QSize(16, 16));
    QCOMPARE(IconImage(button->icon()), IconImage(w.ImageList1.value(imageIndex)));
    QCOMPARE(button->isCheckable(), check);
    QVERIFY(!button->isChecked());  // the check button is up at start
    // The window has not been shown here, so isVisible() would be false for every child.
    // isHidden() tells only whether the button itself was hidden explicitly or not yet shown as a
    // window.
    QVERIFY(!button->isHidden());
  }

  // No button more than the table, and in its order.
  void toolBarHoldsOnlyTheTableButtons() {
    TfrmMain& w = Window();
    QList<QToolButton*> buttons;
    for (auto* b : w.ToolBar1->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
      if (!b->isHidden()) buttons.append(b);
    // findChildren returns the buttons in child order, which need not be their order on the bar,
    // so they are sorted by position before the names are compared.
    std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    QStringList names, expected;
    for (auto* b : buttons) names << b->objectName();
    for (const ToolBarEntry& e : kToolBar)
      if (*e.name != '\0') expected << e.name;
    QCOMPARE(names, expected);
  }

  void imageListHoldsSixteenIcons() {
    TfrmMain& w = Window();
    QCOMPARE(w.ImageList1.size(), 16);
    for (int i = 0; i < 16; ++i) {
      QVERIFY2(!w.ImageList1[i].isNull(), qPrintable(QString::number(i)));
      // value(0) yields an invalid size when an icon has no sizes, so the comparison fails cleanly
      // instead of indexing an empty list.
      QCOMPARE(w.ImageList1[i].availableSizes().value(0), QSize(16, 16));
      // Starting each inner run at 0 and stopping below i compares every pair once, 16 * 15 / 2 =
      // 120 pairs, and never an icon with itself.
      for (int j = 0; j < i; ++j)
        QVERIFY2(IconImage(w.ImageList1[i]) != IconImage(w.ImageList1[j]), "two icons alike");
    }
  }

  // The rectangles are relative to the parent and stack without gaps. In the window 29 + 145 =
  // 174, 174 + 458 = 632 and 632 + 31 = 663, the window's height; on the first page 81 + 36 = 117
  // and 117 + 341 = 458, the page's height. Changing one height means moving everything below it.
  void controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixelSize");
    const QString ms = "MS Sans Serif", song = QStringLiteral("宋体");
    auto row = [](const char* name, const char* parent, QRect geometry, QString text, QString family,
                  int px) { QTest::newRow(name) << name << parent << geometry << text << family << px; };
    row("ToolBar1", "frmMain", {0, 0, 965, 29}, "", ms, 11);
    row("ScrollBox1", "frmMain", {0, 29, 965, 145}, "", ms, 11);
    row("Notebook1", "frmMain", {0, 174, 965, 458}, "", song, 19);
    row("StatusBar1", "frmMain", {0, 632, 965, 31}, "", ms, 11);
    // QScrollArea moves its widget into its viewport, so the parent is the viewport under Qt's
    // internal object name and not ScrollBox1.
    row("PaintBox1", "qt_scrollarea_viewport", {0, 0, 965, 121}, "", ms, 11);
    row("pnlLRC", "Default", {0, 0, 965, 81}, "", song, 19);
    row("lblLRC", "pnlLRC", {0, 0, 965, 81}, "", song, 19);
    row("Panel1", "Default", {0, 81, 965, 36}, "", song, 19);
    row("lblTotalTime", "Panel1", {8, 4, 81, 23}, "", song, 19);
    row("lblLapseTime", "Panel1", {120, 4, 97, 23}, "", song, 19);
    row("lblHelp", "Panel1", {264, 4, 689, 23},
        QStringLiteral("Shift+右击鼠标(F2键)==选择起始点  右击鼠标(F3键)==选择终止点  按F5剪切"), song, 19);
    row("GroupBox1", "Default", {0, 117, 965, 341}, QStringLiteral("剪取的MP3片段"), song, 19);
    row("memIntroduction", "Introduction", {0, 0, 965, 458}, "", song, 19);
    // The null rectangle means that the geometry is not checked in this test; statusBarPanels
    // looks at the panel's width and place instead.
    row("StatusBar1Panel0", "StatusBar1", {}, QStringLiteral("文件名"), ms, 11);
  }
  void controls() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(QString, family);
    QFETCH(int, pixelSize);
    TfrmMain& w = Window();
    auto* widget = w.findChild<QWidget*>(name);
    QVERIFY2(widget, qPrintable(name + " is missing"));
    // Qt lays out a window's children when it is shown, so sizes read before this could still be
    // provisional.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    if (!geometry.isNull()) QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(WidgetText(widget), text);
    QCOMPARE(widget->font().family(), family);
    QCOMPARE(widget->font().pixelSize(), pixelSize);
    // The face drawn is the family itself or one of its registered stand-ins, at the same height.
    const QFontInfo info(widget->font());
    // Qt may append the foundry to the family, as in "Name [Foundry]". Cutting at " [" leaves
    // "Name", which can be looked up among the substitutes.
    const QString face = info.family().section(" [", 0, 0);  // without the foundry
    const QStringList faces = QStringList{family} + QFont::substitutes(family);
    QVERIFY2(faces.contains(face, Qt::CaseInsensitive), qPrintable(face + " stands in for " + family));
    QCOMPARE(info.pixelSize(), pixelSize);
  }

  // Every face the window and its settings dialog draw Latin text in tells "l" from "1" (the Ming
  // stand-in for 宋体 drew them alike: "fi1e", "Mi11iseconds"), and "O" from "0".
  void latinLettersAreDistinct_data() {
    QTest::addColumn<QString>("name");
    for (const char* name : {"frmMain", "lblHelp", "lblLRC", "lbMp3Files", "memIntroduction",
                             "StatusBar1Panel1", "frmSetup", "Label1", "btnCancel"})
      QTest::newRow(name) << QString(name);
  }
  void latinLettersAreDistinct() {
    QFETCH(QString, name);
    TfrmMain& w = Window();
    TfrmSetup setup(&w);
    // findChild searches only below an object and never returns the object itself, so the window
    // and the dialog are matched by their own names before any search.
    QWidget* widget = name == w.objectName()       ? static_cast<QWidget*>(&w)
                      : name == setup.objectName() ? static_cast<QWidget*>(&setup)
                                                   : w.findChild<QWidget*>(name);
    if (!widget) widget = setup.findChild<QWidget*>(name);
    QVERIFY2(widget, qPrintable(name + " is missing"));
    const QFont font = widget->font();
    // Draws the text black on white, centred in a 40 by 40 image, so that two glyphs lie over each
    // other and can be compared pixel by pixel.
    const auto drawn = [&](const QString& text) {
      QImage image(40, 40, QImage::Format_RGB32);
      image.fill(Qt::white);
      QPainter painter(&image);
      painter.setFont(font);
      painter.setPen(Qt::black);
      painter.drawText(QRect(0, 0, 40, 40), Qt::AlignCenter, text);
      return image;
    };
    // Ink that differs between two glyphs, as a share of the inkier one's; the Ming face's l and 1
    // differ in two fifths of theirs at 19 pixels (a foot), the sans faces' in more than half.
    const auto differing = [&](const QString& a, const QString& b) {
      const QImage first = drawn(a), second = drawn(b);
      double inkFirst = 0, inkSecond = 0, difference = 0;
      for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x) {
          // Turns grey into ink: a black pixel counts 1, a white one 0, and antialiased edges
          // count in between.
          const double one = 1 - qGray(first.pixel(x, y)) / 255.0,
                       other = 1 - qGray(second.pixel(x, y)) / 255.0;
          inkFirst += one;
          inkSecond += other;
          difference += std::abs(one - other);
        }
      // Identical glyphs give 0. With inks of 20 and 16 of which 12 coincide, the difference is 8
      // + 4 = 12 and the result 12 / 20 = 0.6, which passes for l and 1. If neither glyph leaves
      // ink, 0 / 0 is not a number and the checks below fail, as they should for a blank face.
      return difference / std::max(inkFirst, inkSecond);
    };
    const QString face = QFontInfo(font).family();
    QVERIFY2(differing("l", "1") >= 0.5,
             qPrintable(face + QString(" draws l like 1: %1").arg(differing("l", "1"))));
    QVERIFY2(differing("O", "0") >= 0.2,
             qPrintable(face + QString(" draws O like 0: %1").arg(differing("O", "0"))));
  }

  void colours_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("PaintBox1 desktop") << "PaintBox1" << int(QPalette::Window) << QColor(0x3A, 0x6E, 0xA5);
    QTest::newRow("lblLRC money green") << "lblLRC" << int(QPalette::Window) << QColor(0xC0, 0xDC, 0xC0);
    QTest::newRow("lblHelp fuchsia") << "lblHelp" << int(QPalette::WindowText) << QColor(0xFF, 0x00, 0xFF);
  }
  void colours() {
    QFETCH(QString, name);
    QFETCH(int, role);
    QFETCH(QColor, colour);
    auto* widget = Window().findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->palette().color(QPalette::ColorRole(role)), colour);
    // A plain widget does not paint its palette's Window colour unless it fills its background, so
    // the right palette alone would not show.
    if (role == QPalette::Window) QVERIFY(widget->autoFillBackground());
    // What is on the screen, not only what was asked for.
    Window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&Window()));
    // The window opens on its guide page, while two of the labels tested are on page 0, so that
    // page is brought up before the grab.
    Window().Notebook1->setCurrentIndex(0);
    const QImage shot = widget->grab().toImage();
    // Samples a point near the lower right corner, away from text; for the 965 by 121 chart that
    // is (963, 119). The text colour row is checked by palette only, since no single pixel is sure
    // to hit a letter.
    if (role == QPalette::Window) QCOMPARE(shot.pixelColor(shot.width() - 2, shot.height() - 2), colour);
  }

  void windowAtStartUp() {
    TfrmMain& w = Window();
    QCOMPARE(w.objectName(), QString("frmMain"));
    QCOMPARE(w.windowTitle(), QStringLiteral("BrevantoMP3剪取软件"));
    QCOMPARE(w.size(), QSize(965, 663));
    // Minimum and maximum both equal the size, which is what makes the window fixed; one of them
    // alone would still let it be resized in one direction.
    QCOMPARE(w.minimumSize(), QSize(965, 663));
    QCOMPARE(w.maximumSize(), QSize(965, 663));
    QVERIFY(!(w.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(w.font().family(), QString("MS Sans Serif"));
    QCOMPARE(w.font().pixelSize(), 11);
    QCOMPARE(w.ChartWidth, 965);
    QCOMPARE(w.MilliSecondsPerPixel, 50);
    QCOMPARE(w.Notebook1->count(), 2);
    QCOMPARE(w.Notebook1->widget(0)->objectName(), QString("Default"));
    QCOMPARE(w.Notebook1->widget(1)->objectName(), QString("Introduction"));
    QCOMPARE(w.Notebook1->currentIndex(), 1);  // the guide page
    QVERIFY(w.memIntroduction->isReadOnly());
    QCOMPARE(w.ScrollBox1->frameShape(), QFrame::NoFrame);
    QCOMPARE(w.ScrollBox1->widget(), w.PaintBox1);
    QCOMPARE(w.pnlLRC->frameShape(), QFrame::NoFrame);
    QCOMPARE(w.Panel1->frameShape(), QFrame::NoFrame);
    QVERIFY(w.lblLRC->wordWrap());
    QVERIFY(w.lblHelp->alignment() & Qt::AlignVCenter);
    QCOMPARE(w.OpenDialog1->nameFilters(), QStringList{QStringLiteral("mp3文件(*.mp3)")});
    QCOMPARE(w.OpenDialog1->fileMode(), QFileDialog::ExistingFile);
  }

  void statusBarPanels() {
    TfrmMain& w = Window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.StatusBar1Panels[0]->width(), 70);
    QCOMPARE(w.StatusBar1Panels[0]->alignment(), Qt::AlignCenter);
    QCOMPARE(w.StatusBar1Panels[1]->text(), QString());
    // The second panel takes the rest of the bar.
    QVERIFY(w.StatusBar1Panels[1]->geometry().right() > 965 - 20);
    QVERIFY(w.StatusBar1Panels[1]->x() > w.StatusBar1Panels[0]->geometry().right());
  }

  void pieceList() {
    TfrmMain& w = Window();
    w.show();
    w.Notebook1->setCurrentIndex(0);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.lbMp3Files->parentWidget(), static_cast<QWidget*>(w.GroupBox1));
    QCOMPARE(w.lbMp3Files->selectionMode(), QAbstractItemView::SingleSelection);
    // The names are put into the list directly and need no files behind them; only the layout of
    // the rows is looked at.
    w.lbMp3Files->addItems({"/music/song/a.mp3", "/music/song/b.mp3"});
    QCOMPARE(w.lbMp3Files->visualItemRect(w.lbMp3Files->item(0)).height(), 19);
    // The second row starts where the 19 pixels of the first end, so there is no spacing between
    // rows.
    QCOMPARE(w.lbMp3Files->visualItemRect(w.lbMp3Files->item(1)).top(), 19);
    // The list fills its group box below the caption.
    QCOMPARE(w.lbMp3Files->geometry(), w.GroupBox1->contentsRect());
    QVERIFY(w.lbMp3Files->width() >= 965 - 10);
    QVERIFY(w.lbMp3Files->geometry().bottom() >= w.GroupBox1->height() - 8);
    QCOMPARE(w.lbMp3Files->contextMenuPolicy(), Qt::CustomContextMenu);
    QCOMPARE(w.PopupMenu1->actions(), (QList<QAction*>{w.mmiDelete, w.mmiSaveSentences, w.mmiCutSentences}));
    QCOMPARE(w.mmiDelete->objectName(), QString("mmiDelete"));
    QCOMPARE(w.mmiDelete->text(), QStringLiteral("删除"));
    QCOMPARE(w.mmiSaveSentences->text(), QStringLiteral("保存句子为LRC文件"));
    QCOMPARE(w.mmiCutSentences->text(), QStringLiteral("剪取所有句子"));
  }

  void guideMemoHoldsDecipheredText() {
    const QString expected =
        QString::fromUtf8(DecryptString(BuildTexts::kGuideTextHex, BuildTexts::kGuideKey, 0));
    // Guards the comparison below: if the text came out empty on both sides, the two would be
    // equal and the test would prove nothing.
    QVERIFY(expected.size() > 20);
    QString shown = Window().memIntroduction->toPlainText();
    // The editor gives its lines back separated by a single line feed, so the CR LF pairs of the
    // expected text are reduced to that first.
    QCOMPARE(shown, QString(expected).replace("\r\n", "\n"));
    QVERIFY(!shown.contains(QStringLiteral("快速入门")));  // the design-time lines are gone
  }

  void helpSiteButtonOpensAddress() {
    openedUrls.clear();
    // Sends http addresses to openUrl for the moment of the click, so no browser is started and
    // the address can be inspected.
    QDesktopServices::setUrlHandler("http", this, "openUrl");
    Window().btnWebSite->click();
    // Taken off before the first check, because a failing check returns at once and would leave
    // the handler installed for the next test, which relies on there being none.
    QDesktopServices::unsetUrlHandler("http");
    const QString address =
        QString::fromUtf8(DecryptString(BuildTexts::kHelpSiteHex, BuildTexts::kHelpSiteKey, 0));
    QCOMPARE(openedUrls.size(), 1);
    QCOMPARE(openedUrls[0].toString(), "http://" + address.trimmed());
    QVERIFY(openedUrls[0].isValid());
    QVERIFY(!openedUrls[0].host().isEmpty());
    QCOMPARE(boxes_->boxes.size(), 0 + NoDeviceBoxes());  // no message
  }

  // Where no browser opens (no handler here: the offscreen desktop has none), the address is told
  // in a notice for the user to copy.
  void helpSiteWithoutBrowserTellsTheAddress() {
    Window().btnWebSite->click();
    const QString address =
        QString::fromUtf8(DecryptString(BuildTexts::kHelpSiteHex, BuildTexts::kHelpSiteKey, 0)).trimmed();
    QCOMPARE(boxes_->boxes.size(), 1 + NoDeviceBoxes());
    // The last box is examined because a sound error from start-up, if there was one, was recorded
    // before it.
    QCOMPARE(boxes_->boxes.last().icon, QMessageBox::Information);
    QCOMPARE(boxes_->boxes.last().text, QStringLiteral("无法打开网页浏览器，请手动访问：http://") + address);
  }

  void closeButtonClosesWindow() {
    TfrmMain& w = Window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.btnClose->click();
    QVERIFY(!w.isVisible());
  }

  // Keys with an empty button name are the counter-examples: ClickCounts then expects zero clicks
  // on all five buttons.
  void hotKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("button");  // empty: no button
    QTest::newRow("F2") << int(Qt::Key_F2) << "btnSetAPoint";
    QTest::newRow("F3") << int(Qt::Key_F3) << "btnSetBPoint";
    QTest::newRow("F5") << int(Qt::Key_F5) << "btnRedAz3";
    QTest::newRow("F7") << int(Qt::Key_F7) << "btnMake";
    QTest::newRow("F8") << int(Qt::Key_F8) << "btnTest";
    QTest::newRow("F1") << int(Qt::Key_F1) << "";
    QTest::newRow("F4") << int(Qt::Key_F4) << "";
    QTest::newRow("F6") << int(Qt::Key_F6) << "";
    QTest::newRow("F9") << int(Qt::Key_F9) << "";
    QTest::newRow("A") << int(Qt::Key_A) << "";
    QTest::newRow("Enter") << int(Qt::Key_Return) << "";
  }
  // The spies are never reset, so the expected counts add up: 1 after a press, 3 after two
  // repeats, still 3 while the dialog is open, and 4 after it has closed.
  void hotKeys() {
    QFETCH(int, key);
    QFETCH(QString, button);
    TfrmMain& w = ShownWindow();
    // Keys are sent to the native window handle, so they pass through the application's normal
    // delivery instead of going straight to one widget.
    QWindow* win = w.windowHandle();

    auto spies = ClickSpies(w);
    QTest::keyClick(win, Qt::Key(key));
    QVERIFY(ClickCounts(spies, button, 1));

    // Held down: every auto-repeated key-down clicks again.
    QTest::simulateEvent(win, true, key, Qt::NoModifier, {}, true);
    QTest::simulateEvent(win, true, key, Qt::NoModifier, {}, true);
    // The release ends the held key and must not count as a click, or the total would be 4.
    QTest::simulateEvent(win, false, key, Qt::NoModifier, {}, false);
    QVERIFY(ClickCounts(spies, button, 3));

    // With a modal dialog of the program open, the keys reach no command.
    QDialog dialog(&w);
    // Shown with show() and not exec(), so the dialog blocks input to the main window while the
    // test itself keeps running.
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(dialog.windowHandle(), Qt::Key(key));
    QVERIFY(ClickCounts(spies, button, 3));
    dialog.close();

    QTest::keyClick(win, Qt::Key(key));
    QVERIFY(ClickCounts(spies, button, 4));
  }

  void hotKeyGoesOnToTheFocusedControl() {
    TfrmMain& w = ShownWindow();
    w.memIntroduction->setFocus();
    // Focus arrives only once the window is active, which can take some time, so it is waited for
    // before the key is sent.
    QVERIFY(QTest::qWaitFor([&] { return w.memIntroduction->hasFocus(); }, 2000));
    KeyWatcher watcher;
    w.memIntroduction->installEventFilter(&watcher);
    QSignalSpy clicks(w.btnRedAz3, &QToolButton::clicked);
    QTest::keyClick(w.windowHandle(), Qt::Key_F5);
    QCOMPARE(clicks.count(), 1);
    // Exactly one press reaches the control as well: the hot key clicks its button without
    // swallowing the key, and the key is not delivered twice.
    QCOMPARE(watcher.keys, QList<int>{Qt::Key_F5});
  }

  void startWithoutSoundServerShowsErrorOnce() {
    // Set before the window is built, since the error is expected from the constructor. A local
    // window is used so that its whole life lies within the changed environment.
    ScopedEnv noServer("PULSE_SERVER", "unix:/nonexistent");
    boxes_->boxes.clear();
    TfrmMain w;
    QCOMPARE(boxes_->boxes.size(), 1);
    const MessageBoxes::Request& box = boxes_->boxes[0];
    QCOMPARE(box.text, kNoDeviceMessage);
    QCOMPARE(box.title, w.windowTitle());
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The window opens all the same, on its guide page.
    QCOMPARE(w.Notebook1->currentIndex(), 1);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Counted again after showing: the error belongs to construction, and showing the window must
    // not repeat it.
    QCOMPARE(boxes_->boxes.size(), 1);
  }

  void startWithSoundServerShowsNoBox() {
    if (g_pulseServer.isEmpty()) QSKIP("PULSE_SERVER is not set: no private sound server to start with");
    ScopedEnv server("PULSE_SERVER", g_pulseServer.constData());
    boxes_->boxes.clear();
    {
      TfrmMain w;
      QCOMPARE(boxes_->boxes.size(), 0);
    }
    // Stop and Free released the output: a second start finds it again.
    TfrmMain again;
    QCOMPARE(boxes_->boxes.size(), 0);
  }

  void chartScaleFromSettings_data() {
    // Being optional separates "no settings file at all" from a file with some value in it; both
    // the missing file and the unreadable "abc" are expected to give 50.
    QTest::addColumn<std::optional<QByteArray>>("stored");  // none: no settings file
    QTest::addColumn<int>("scale");
    QTest::newRow("no file") << std::optional<QByteArray>() << 50;
    QTest::newRow("5 clamps to 10") << std::optional<QByteArray>("5") << 10;
    QTest::newRow("9 clamps to 10") << std::optional<QByteArray>("9") << 10;
    QTest::newRow("-5 clamps to 10") << std::optional<QByteArray>("-5") << 10;
    QTest::newRow("10 stays") << std::optional<QByteArray>("10") << 10;
    QTest::newRow("15 stays below the dialog's bound") << std::optional<QByteArray>("15") << 15;
    QTest::newRow("1000 stays") << std::optional<QByteArray>("1000") << 1000;
    QTest::newRow("1001 clamps to 1000") << std::optional<QByteArray>("1001") << 1000;
    QTest::newRow("5000 clamps to 1000") << std::optional<QByteArray>("5000") << 1000;
    QTest::newRow("0x20 is hexadecimal") << std::optional<QByteArray>("0x20") << 32;
    QTest::newRow("abc gives the default") << std::optional<QByteArray>("abc") << 50;
  }
  void chartScaleFromSettings() {
    QFETCH(std::optional<QByteArray>, stored);
    QFETCH(int, scale);
    // The file is written before the first call of Window(), which builds the window that reads
    // it. Leaving this block destroys the QFile, which flushes and closes it, so the window finds
    // complete contents.
    if (stored) {
      QFile ini(QString::fromStdString(DefaultIniFileName()));
      QVERIFY2(ini.open(QIODevice::WriteOnly), qPrintable(ini.fileName()));
      ini.write("; chart scale\n[Config]\nMiliSecondsPerPixel=" + *stored + "\n");
    }
    QCOMPARE(Window().MilliSecondsPerPixel, scale);
  }

  // A settings file that is a FIFO would block start-up: the window opens with the default scale,
  // says why, and leaves the file alone.
  void settingsFileThatIsNoRegularFileIsToldAndLeftAlone() {
    const std::string ini = DefaultIniFileName();
    // mkfifo fails if the name is taken, so this depends on init() having removed any settings
    // file.
    QVERIFY(::mkfifo(ini.c_str(), 0600) == 0);
    boxes_->boxes.clear();
    QCOMPARE(Window().MilliSecondsPerPixel, 50);
    const QString told =
        QStringLiteral("设置文件“%1”不是普通文件，未读取，使用默认设置。").arg(QString::fromStdString(ini));
    // Searched for by its text and not by position, because the sound error may have been recorded
    // as well.
    const auto box = std::find_if(boxes_->boxes.begin(), boxes_->boxes.end(),
                                  [&](const MessageBoxes::Request& r) { return r.text == told; });
    QVERIFY(box != boxes_->boxes.end());
    QCOMPARE(box->icon, QMessageBox::Critical);
    struct stat st {};
    // lstat looks at the entry without opening it; opening a FIFO for reading could block. The
    // type still being a FIFO shows that it was not replaced by a regular file.
    QVERIFY(::lstat(ini.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
  }

 private:
  class KeyWatcher : public QObject {
   public:
    QList<int> keys;
    // Only watches: returning false lets every event go on to the control. The cast is valid
    // because the event's type is checked first.
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::KeyPress) keys.append(static_cast<QKeyEvent*>(e)->key());
      return false;
    }
  };

  // Builds the window on the first call and returns the same one until cleanup(), so later calls
  // within a test do not pick up changes to the settings file or environment.
  TfrmMain& Window() {
    if (!window_) window_ = std::make_unique<TfrmMain>();
    return *window_;
  }
  // If the window does not become active in time this only warns, and the test goes on; a hot key
  // failure after that warning may come from missing focus.
  TfrmMain& ShownWindow() {
    TfrmMain& w = Window();
    w.show();
    w.activateWindow();
    if (!QTest::qWaitForWindowActive(&w)) qWarning("window not active");
    return w;
  }
  // Number of sound errors recorded so far, added to the expected totals. With one such error, a
  // test expecting one notice looks for 1 + 1 = 2 boxes.
  int NoDeviceBoxes() const { return boxes_->Count(kNoDeviceMessage); }

  // QSignalSpy cannot be copied, so the list holds shared pointers. A missing button would give a
  // null sender, so all five names must exist in the window.
  static QList<std::shared_ptr<QSignalSpy>> ClickSpies(TfrmMain& w) {
    QList<std::shared_ptr<QSignalSpy>> spies;
    for (const char* name : kHotKeyButtons)
      spies.append(std::make_shared<QSignalSpy>(w.findChild<QToolButton*>(name), &QToolButton::clicked));
    return spies;
  }
  // The named button was clicked `count` times in all; every other hot-key button never.
  static bool ClickCounts(const QList<std::shared_ptr<QSignalSpy>>& spies, const QString& button, int count) {
    // Goes through all spies even after a mismatch, so that one failure logs every button with a
    // wrong count.
    bool ok = true;
    for (int i = 0; i < spies.size(); ++i) {
      // For "btnMake" and a count of 3 the expected counts are 0, 0, 0, 3, 0 in array order; an
      // empty name matches no entry and expects 0 throughout.
      const int expected = button == kHotKeyButtons[i] ? count : 0;
      if (spies[i]->count() != expected) {
        qWarning("%s clicked %d times, expected %d", kHotKeyButtons[i], int(spies[i]->count()), expected);
        ok = false;
      }
    }
    return ok;
  }

  // Declared before window_ because members are destroyed in reverse order: even without cleanup()
  // the window would go before the recorder.
  std::unique_ptr<BoxRecorder> boxes_;
  std::unique_ptr<TfrmMain> window_;
};

BREVANTO_QTEST_MAIN(TApplication, TfrmMainTest)

#include "TfrmMainTest.moc"
