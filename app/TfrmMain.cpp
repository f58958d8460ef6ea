#include "TfrmMain.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <string>

#include "AES.h"
#include "AudioLibrary.h"
#include "BuildTexts.h"
#include "DesignFonts.h"
#include "FixedHeightItemDelegate.h"
#include "IniFile.h"
#include "MessageBoxes.h"
#include "TIni.h"

// The icons live in this library's resources; a static library needs them pulled in by name.
static void InitImageListResources() { Q_INIT_RESOURCE(brevanto); }

namespace {

constexpr int kClientWidth = 965;
constexpr int kClientHeight = 663;
constexpr int kToolBarHeight = 29;
constexpr int kScrollBoxHeight = 145;
constexpr int kPaintBoxHeight = 121;
constexpr int kNotebookHeight = 458;
constexpr int kStatusBarHeight = 31;
constexpr int kToolButtonWidth = 23;
constexpr int kToolButtonHeight = 22;
constexpr int kToolBarIndent = 20;
constexpr int kSeparatorWidth = 8;
constexpr int kImageCount = 16;

const char* const kWindowFamily = "MS Sans Serif";
const char* const kNotebookFamily = "宋体";

QFont PixelFont(const char* family, int pixelSize) {
  QFont font(QString::fromUtf8(family));
  font.setPixelSize(pixelSize);
  return font;
}

void SetColor(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(role, color);
  widget->setPalette(palette);
}

QFrame* NoBevelPanel(QWidget* parent, const char* name, const QRect& geometry) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(name);
  panel->setFrameShape(QFrame::NoFrame);
  panel->setGeometry(geometry);
  return panel;
}

QLabel* FixedLabel(QWidget* parent, const char* name, const QRect& geometry) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setGeometry(geometry);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

// The memo's lines as designed; start-up replaces them with the build's guide text.
QString DesignTimeGuideLines() {
  const char* const lines[] = {
      "",
      "",
      "           《BrevantoMP3剪取软件使用指南－－快速入门》",
      "",
      "    1)点击工具栏中的“打开音频文件”按钮，选择你要剪取的MP3文件。",
      "    2)播放歌曲。",
      "    3)选择要剪取的起始点（按住Shift，在播放进度图的相应位置点击鼠标右键）。",
      "    4)选择要剪取的终止点（在播放进度图的相应位置点击鼠标右键）。",
      "    5)点击“剪取”按钮，在弹出的对话框中输入剪取MP3片段的文件名；然后点击“OK”按钮。",
      "    6)软件剪取MP3片段并保存到相应的目录下。",
      "",
      "    很简单吧！赶快来试试，剪取你自己喜欢的MP3片段！",
      "",
      "    注：您可以双击列表框中的MP3片段进行试听。点击“播放初始文件”返回。",
      "",
      "",
  };
  QStringList text;
  for (const char* line : lines) text << QString::fromUtf8(line);
  return text.join('\n');
}

}  // namespace

QColor TfrmMain::DesktopColor() { return QColor(0x3A, 0x6E, 0xA5); }

TfrmMain::TfrmMain(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  InitImageListResources();
  RegisterFontSubstitutes();
  setObjectName("frmMain");
  setWindowTitle(QStringLiteral("BrevantoMP3剪取软件"));
  setFont(PixelFont(kWindowFamily, 11));
  setFixedSize(kClientWidth, kClientHeight);
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());

  CreateControls();
  qApp->installEventFilter(this);
  FormCreate();
}

TfrmMain::~TfrmMain() {
  qApp->removeEventFilter(this);
  FormDestroy();
}

void TfrmMain::CreateControls() {
  for (int i = 0; i < kImageCount; ++i)
    ImageList1.append(QIcon(QStringLiteral(":/ImageList1/%1.png").arg(i, 2, 10, QLatin1Char('0'))));

  CreateToolBar();

  ScrollBox1 = new QScrollArea(this);
  ScrollBox1->setObjectName("ScrollBox1");
  ScrollBox1->setFrameShape(QFrame::NoFrame);
  ScrollBox1->setGeometry(0, kToolBarHeight, kClientWidth, kScrollBoxHeight);
  ScrollBox1->setWidgetResizable(false);
  PaintBox1 = new QWidget;
  PaintBox1->setObjectName("PaintBox1");
  PaintBox1->resize(kClientWidth, kPaintBoxHeight);
  SetColor(PaintBox1, QPalette::Window, DesktopColor());
  ScrollBox1->setWidget(PaintBox1);  // also makes the paint box fill itself with its colour

  Notebook1 = new QStackedWidget(this);
  Notebook1->setObjectName("Notebook1");
  Notebook1->setGeometry(0, kToolBarHeight + kScrollBoxHeight, kClientWidth, kNotebookHeight);
  Notebook1->setFont(PixelFont(kNotebookFamily, 19));

  auto* pageDefault = new QWidget;
  pageDefault->setObjectName("Default");
  pnlLRC = NoBevelPanel(pageDefault, "pnlLRC", QRect(0, 0, kClientWidth, 81));
  lblLRC = FixedLabel(pnlLRC, "lblLRC", QRect(0, 0, kClientWidth, 81));
  lblLRC->setWordWrap(true);
  lblLRC->setAutoFillBackground(true);
  SetColor(lblLRC, QPalette::Window, QColor(0xC0, 0xDC, 0xC0));  // money green
  Panel1 = NoBevelPanel(pageDefault, "Panel1", QRect(0, 81, kClientWidth, 36));
  lblTotalTime = FixedLabel(Panel1, "lblTotalTime", QRect(8, 4, 81, 23));
  lblLapseTime = FixedLabel(Panel1, "lblLapseTime", QRect(120, 4, 97, 23));
  lblHelp = FixedLabel(Panel1, "lblHelp", QRect(264, 4, 689, 23));
  lblHelp->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  SetColor(lblHelp, QPalette::WindowText, QColor(0xFF, 0x00, 0xFF));  // fuchsia
  lblHelp->setText(QStringLiteral("Shift+右击鼠标(F2键)==选择起始点  右击鼠标(F3键)==选择终止点  按F5剪切"));
  GroupBox1 = new QGroupBox(QStringLiteral("剪取的MP3片段"), pageDefault);
  GroupBox1->setObjectName("GroupBox1");
  GroupBox1->setGeometry(0, 117, kClientWidth, kNotebookHeight - 117);
  lbMp3Files = new QListWidget(GroupBox1);
  lbMp3Files->setObjectName("lbMp3Files");
  lbMp3Files->setSelectionMode(QAbstractItemView::SingleSelection);
  lbMp3Files->setUniformItemSizes(true);
  lbMp3Files->setItemDelegate(new FixedHeightItemDelegate(19, lbMp3Files));
  auto* groupLayout = new QVBoxLayout(GroupBox1);
  groupLayout->setContentsMargins(0, 0, 0, 0);
  groupLayout->addWidget(lbMp3Files);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  mmiDelete = PopupMenu1->addAction(QStringLiteral("删除"));
  mmiDelete->setObjectName("mmiDelete");
  lbMp3Files->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(lbMp3Files, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { PopupMenu1->popup(lbMp3Files->viewport()->mapToGlobal(pos)); });

  auto* pageIntroduction = new QWidget;
  pageIntroduction->setObjectName("Introduction");
  memIntroduction = new QPlainTextEdit(pageIntroduction);
  memIntroduction->setObjectName("memIntroduction");
  memIntroduction->setReadOnly(true);
  memIntroduction->setPlainText(DesignTimeGuideLines());
  auto* introLayout = new QVBoxLayout(pageIntroduction);
  introLayout->setContentsMargins(0, 0, 0, 0);
  introLayout->addWidget(memIntroduction);

  Notebook1->addWidget(pageDefault);
  Notebook1->addWidget(pageIntroduction);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setSizeGripEnabled(false);
  StatusBar1->setGeometry(0, kClientHeight - kStatusBarHeight, kClientWidth, kStatusBarHeight);
  StatusBar1Panels[0] = new QLabel(QStringLiteral("文件名"));
  StatusBar1Panels[0]->setObjectName("StatusBar1Panel0");
  StatusBar1Panels[0]->setFixedWidth(70);
  StatusBar1Panels[0]->setAlignment(Qt::AlignCenter);
  StatusBar1Panels[1] = new QLabel;
  StatusBar1Panels[1]->setObjectName("StatusBar1Panel1");
  StatusBar1Panels[1]->setMinimumWidth(50);
  StatusBar1->addWidget(StatusBar1Panels[0]);
  StatusBar1->addWidget(StatusBar1Panels[1], 1);

  OpenDialog1 = new QFileDialog(this, QString(), QString(), QStringLiteral("mp3文件(*.mp3)"));
  OpenDialog1->setObjectName("OpenDialog1");
  OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
}

void TfrmMain::CreateToolBar() {
  ToolBar1 = new QToolBar(this);
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->setGeometry(0, 0, kClientWidth, kToolBarHeight);
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->setIconSize(QSize(16, 16));
  // Edge lines at the top and the bottom.
  for (int y : {0, kToolBarHeight - 2}) {
    auto* edge = new QFrame(ToolBar1);
    edge->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    edge->setGeometry(0, y, kClientWidth, 2);
  }

  // Buttons stand at fixed places, as designed; a separator is an 8-pixel gap with a line.
  int x = kToolBarIndent;
  auto separator = [this, &x] {
    auto* line = new QFrame(ToolBar1);
    line->setFrameStyle(QFrame::VLine | QFrame::Sunken);
    line->setGeometry(x, 3, kSeparatorWidth, kToolButtonHeight);
    x += kSeparatorWidth;
  };
  tbtnOpen = AddToolButton("tbtnOpen", 4, QStringLiteral("打开音频文件"), x);
  separator();
  btnMake = AddToolButton("btnMake", 10, QStringLiteral("播放初始文件(F7)"), x);
  btnTest = AddToolButton("btnTest", 9, QStringLiteral("试听剪取片段(F8)"), x);
  separator();
  btnSetAPoint = AddToolButton("btnSetAPoint", 12, QStringLiteral("设置起始点(F2)"), x);
  btnSetBPoint = AddToolButton("btnSetBPoint", 11, QStringLiteral("设置终止点(F3)"), x);
  btnRedAz3 = AddToolButton("btnRedAz3", 13, QStringLiteral("剪取MP3(F5)"), x);
  separator();
  btnPlay = AddToolButton("btnPlay", 5, QStringLiteral("播放"), x);
  btnPause = AddToolButton("btnPause", 0, QStringLiteral("暂停"), x);
  btnStop = AddToolButton("btnStop", 2, QStringLiteral("停止"), x);
  separator();
  btnAutoScroll = AddToolButton("btnAutoScroll", 15, QStringLiteral("自动滚动"), x);
  btnAutoScroll->setCheckable(true);
  btnAutoScroll->setChecked(false);
  separator();
  btnSetup = AddToolButton("btnSetup", 14, QStringLiteral("设置每个像素对应的毫秒数"), x);
  separator();
  btnWebSite = AddToolButton("btnWebSite", 8, QStringLiteral("帮助网站"), x);
  separator();
  btnClose = AddToolButton("btnClose", 7, QStringLiteral("退出程序"), x);

  connect(btnWebSite, &QToolButton::clicked, this, &TfrmMain::btnWebSiteClick);
  connect(btnClose, &QToolButton::clicked, this, &TfrmMain::btnCloseClick);
}

QToolButton* TfrmMain::AddToolButton(const char* name, int imageIndex, const QString& hint, int& x) {
  auto* button = new QToolButton(ToolBar1);
  button->setObjectName(name);
  button->setIcon(ImageList1.value(imageIndex));
  button->setProperty("imageIndex", imageIndex);
  button->setIconSize(QSize(16, 16));
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  button->setToolTip(hint);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);  // tool buttons never take the keyboard focus
  button->setGeometry(x, 3, kToolButtonWidth, kToolButtonHeight);
  x += kToolButtonWidth;
  return button;
}

void TfrmMain::FormCreate() {
  ChartWidth = PaintBox1->width();

  memIntroduction->setPlainText(QString::fromUtf8(
      DecryptString(std::string(BuildTexts::kGuideTextHex), std::string(BuildTexts::kGuideKey), 0)));

  {
    TIni ini("");
    ini.Section = "Config";
    ini.DefaultValue = 50;
    MilliSecondsPerPixel = ini.ReadInteger("MiliSecondsPerPixel");
  }
  if (MilliSecondsPerPixel < 10) MilliSecondsPerPixel = 10;
  if (MilliSecondsPerPixel > 1000) MilliSecondsPerPixel = 1000;

  // No double buffering to switch on for ScrollBox1: Qt widgets always paint through a back buffer.

  if (!AudioLib::Init(-1, 44100, 0, reinterpret_cast<void*>(winId()), nullptr))
    MessageBoxes::ShowError(this, QStringLiteral("Error"), QStringLiteral("Cannot start default audio device!"));

  Notebook1->setCurrentIndex(1);
}

void TfrmMain::FormDestroy() {
  AudioLib::Stop();
  AudioLib::Free();
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  // A key press passes the application's filters once for the window it is dispatched to and
  // again for each widget it is then forwarded to; the window's pass stands for the key-down.
  if (event->type() == QEvent::KeyPress && watched->isWindowType())
    ApplicationEvents1Message(*static_cast<QKeyEvent*>(event));
  return QWidget::eventFilter(watched, event);  // never consumed: the focused control gets it too
}

void TfrmMain::ApplicationEvents1Message(const QKeyEvent& event) {
  // While a dialog of the program is modal (or a menu is open) a command must not start on top of
  // the one that opened it: its checks ran before, and the track it works on may change meanwhile.
  if (QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr) return;

  struct HotKey {
    int key;
    QToolButton* TfrmMain::*button;
  };
  static constexpr HotKey kHotKeys[] = {
      {Qt::Key_F2, &TfrmMain::btnSetAPoint}, {Qt::Key_F3, &TfrmMain::btnSetBPoint},
      {Qt::Key_F5, &TfrmMain::btnRedAz3},    {Qt::Key_F7, &TfrmMain::btnMake},
      {Qt::Key_F8, &TfrmMain::btnTest},
  };
  for (const HotKey& hotKey : kHotKeys)
    if (event.key() == hotKey.key) (this->*hotKey.button)->click();
}

void TfrmMain::btnCloseClick() { close(); }

void TfrmMain::btnWebSiteClick() {
  const std::string address = TrimBlanks(
      "http://" + DecryptString(std::string(BuildTexts::kHelpSiteHex), std::string(BuildTexts::kHelpSiteKey), 0));
  QDesktopServices::openUrl(QUrl(QString::fromUtf8(address)));
}
