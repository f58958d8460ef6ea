#include "TfrmMain.h"

#include <fcntl.h>
#include <unistd.h>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QDateTime>
#include <QDesktopServices>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "AES.h"
#include "ApplicationException.h"
#include "AskText.h"
#include "AudioLibrary.h"
#include "BuildTexts.h"
#include "DesignFonts.h"
#include "DisplayText.h"
#include "FixedHeightItemDelegate.h"
#include "IniFile.h"
#include "MessageBoxes.h"
#include "Mp3Split.h"
#include "NaturalOrder.h"
#include "PlayerReady.h"
#include "SentenceLrc.h"
#include "StreamErrors.h"
#include "TApplication.h"
#include "TFileStream.h"
#include "TIni.h"
#include "TPaintBox.h"
#include "TUpdownEdit.h"
#include "TfrmSetup.h"
#include "UnitMp3DataUtil.h"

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

// A right press in the piece list would move its selection; the popup menu acts on the selected
// item, so the press is kept from the list (the context menu still comes).
class RightPressKeepsSelection : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
      return true;
    return QObject::eventFilter(watched, event);
  }
};

// The Delete key in the piece list does what the popup menu's item does. Handled on the list
// itself rather than as a shortcut: a menu just closed may still count as the active window, and
// the window's shortcuts would then not see the key.
class DeleteKeyDeletes : public QObject {
 public:
  DeleteKeyDeletes(QObject* parent, std::function<void()> Delete)
      : QObject(parent), delete_(std::move(Delete)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      // Shift+Delete, which file managers take for deleting for good, is not this command.
      if (key->key() == Qt::Key_Delete && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        delete_();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> delete_;
};

bool IsFile(const std::string& name) {
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::path(name), error);
}

bool EndsWithMp3(const std::string& name) {
  if (name.size() < 4) return false;
  const std::string tail = name.substr(name.size() - 4);
  return tail[0] == '.' && (tail[1] | 0x20) == 'm' && (tail[2] | 0x20) == 'p' && tail[3] == '3';
}

// The local files among a drop's addresses, as file-name bytes.
std::vector<std::string> LocalFiles(const QMimeData* data) {
  std::vector<std::string> files;
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) files.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
  return files;
}

// Runs a command step that reads files and hands its failure to the program's error box here,
// rather than letting it unwind through Qt's event delivery, which leaks the event's state.
template <class Step>
void ReportingFailure(QObject* sender, Step step) {
  try {
    step();
  } catch (...) {
    HandleApplicationException(sender, std::current_exception());
  }
}

// Moves Path into the user's trash as the freedesktop.org trash describes it (the home trash,
// $XDG_DATA_HOME/Trash), from where a file manager puts it back. False, with the file where it
// was, when that trash cannot be made or lies on another file system.
bool MoveToTrash(const std::string& Path) {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  std::filesystem::path trash;
  if (dataHome != nullptr && dataHome[0] == '/') {
    trash = std::filesystem::path(dataHome) / "Trash";
  } else if (home != nullptr && home[0] == '/') {
    trash = std::filesystem::path(home) / ".local/share/Trash";
  } else {
    return false;
  }
  std::error_code error;
  std::filesystem::create_directories(trash / "files", error);
  std::filesystem::create_directories(trash / "info", error);
  std::filesystem::permissions(trash, std::filesystem::perms::owner_all, error);
  const std::filesystem::path source = std::filesystem::absolute(Path, error);
  if (error) return false;
  const std::string name = source.filename().string();
  // The name's own bytes, whatever their encoding, so that the file goes back where it was.
  const QByteArray encodedPath = QByteArray::fromStdString(source.string()).toPercentEncoding("/");
  const QByteArray date = QDateTime::currentDateTime().toString(Qt::ISODate).toLatin1();
  for (int n = 1; n < 1000; ++n) {
    const std::string entry = n == 1 ? name : name + "." + std::to_string(n);
    const std::string info = (trash / "info" / (entry + ".trashinfo")).string();
    // The info file is made first, exclusively: it claims the name in the trash.
    const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    const QByteArray text = "[Trash Info]\nPath=" + encodedPath + "\nDeletionDate=" + date + "\n";
    const bool written = ::write(fd, text.constData(), static_cast<std::size_t>(text.size())) == text.size();
    ::close(fd);
    const bool taken = std::filesystem::exists(trash / "files" / entry, error);
    if (written && !taken && ::rename(Path.c_str(), (trash / "files" / entry).c_str()) == 0) return true;
    ::unlink(info.c_str());
    if (!written || !taken) return false;  // another file system, or the file may not be moved
  }
  return false;
}

// Cut's refusals; and the shortest piece, which is refused too.
constexpr std::int32_t kShortestPieceMs = 1000;
QString NoTrackToCutText() { return TfrmMain::tr("请选择需要剪取的MP3文件！"); }
QString NoRangeText() { return TfrmMain::tr("请选择需要剪取的区间！"); }
QString PieceTooShortText() { return TfrmMain::tr("剪取的片段不能少于%1毫秒！").arg(kShortestPieceMs); }
QString NoPlayableAudioText(const std::string& FileName) {
  return TfrmMain::tr("文件“%1”中没有本软件能播放的音频！").arg(PathForDisplay(FileName));
}
QString SameNameText() { return TfrmMain::tr("保存的文件不能与正在播放的文件同名！"); }
QString LoadingText(const std::string& FileName) {
  return TfrmMain::tr("正在载入“%1”，请稍候；按Esc键可取消。").arg(PathForDisplay(FileName));
}

// A load shorter than this shows no progress bar: it would only flicker.
constexpr qint64 kProgressAfterMs = 300;
// How often the window's thread shows how far a running load has come; its end is told at once.
constexpr int kLoadPollMs = 10;
// The file systems' limit on a name, in bytes.
constexpr std::size_t kLongestFileNameBytes = 255;
QString NameTooLongText() { return TfrmMain::tr("文件名太长：连同“.mp3”最多255个字节！"); }
QString BadPieceNameText() {
  return TfrmMain::tr("请输入有效的文件名：不能为空，不能以“.”开头，也不能含有“/”或空字符！");
}

// A name that makes a file directly in the piece folder that the piece list shows: a "/" would
// leave the folder, a NUL would end the name early, and a leading "." (also "" giving ".mp3",
// "." and "..") makes a hidden file, which is never listed.
bool IsPieceName(const QString& name) {
  return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/')) &&
         !name.contains(QChar(0));
}

QByteArray Bytes(const std::string& text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The sentence commands' notices.
QString NoTrackText() { return TfrmMain::tr("请先打开MP3文件！"); }
QString StillScanningText() { return TfrmMain::tr("正在查找句子，请稍后再试。"); }
QString NoSentenceText() { return TfrmMain::tr("没有找到句子！"); }
// Files longer than this show the progress of cutting every sentence, with a Cancel button.
constexpr std::int32_t kProgressShownAboveMs = 60000;
// Pieces written between two looks at the progress dialog: few enough for Cancel to act at once.
constexpr std::size_t kPiecesPerStep = 8;

// The track's sentences in time order: the lines of its LRC file, or the level scan's starts.
std::vector<TLyricItem> SentencesOf(TAudioMedia& Media) {
  const TLyricHandle& store = Media.GetLyrics();
  std::vector<TLyricItem> items;
  for (int i = 0; i < store.Count(); ++i) items.push_back(store.GetItem(i));
  std::stable_sort(items.begin(), items.end(),
                   [](const TLyricItem& a, const TLyricItem& b) { return a.StartMs < b.StartMs; });
  return items;
}

bool EndsWithLrc(const std::string& name) {
  if (name.size() < 4) return false;
  const std::string tail = name.substr(name.size() - 4);
  return tail[0] == '.' && (tail[1] | 0x20) == 'l' && (tail[2] | 0x20) == 'r' && (tail[3] | 0x20) == 'c';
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
  setWindowTitle(tr("BrevantoMP3剪取软件"));
  setFont(PixelFont(kWindowFamily, 11));
  setFixedSize(kClientWidth, kClientHeight);
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());

  CreateControls();
  setAcceptDrops(true);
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
  PaintBox1 = new TPaintBox;
  PaintBox1->setObjectName("PaintBox1");
  PaintBox1->OnPaint = [this](QPaintEvent* event) { PaintBox1Paint(event); };
  PaintBox1->OnMouseDown = [this](QMouseEvent* event) { PaintBox1MouseDown(event); };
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
  lblLRC->setTextFormat(Qt::PlainText);  // texts from files are never markup
  lblLRC->setAutoFillBackground(true);
  SetColor(lblLRC, QPalette::Window, QColor(0xC0, 0xDC, 0xC0));  // money green
  Panel1 = NoBevelPanel(pageDefault, "Panel1", QRect(0, 81, kClientWidth, 36));
  lblTotalTime = FixedLabel(Panel1, "lblTotalTime", QRect(8, 4, 81, 23));
  lblLapseTime = FixedLabel(Panel1, "lblLapseTime", QRect(120, 4, 97, 23));
  // Their designed widths, which a time with hours may exceed.
  lblTotalTime->setMinimumWidth(81);
  lblLapseTime->setMinimumWidth(97);
  lblTotalTime->setTextFormat(Qt::PlainText);
  lblLapseTime->setTextFormat(Qt::PlainText);
  lblHelp = FixedLabel(Panel1, "lblHelp", QRect(264, 4, 689, 23));
  lblHelp->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  SetColor(lblHelp, QPalette::WindowText, QColor(0xFF, 0x00, 0xFF));  // fuchsia
  lblHelp->setText(tr("Shift+右击鼠标(F2键)==选择起始点  右击鼠标(F3键)==选择终止点  按F5剪切"));
  GroupBox1 = new QGroupBox(tr("剪取的MP3片段"), pageDefault);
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
  mmiDelete = PopupMenu1->addAction(tr("删除"));
  mmiDelete->setObjectName("mmiDelete");
  mmiSaveSentences = PopupMenu1->addAction(tr("保存句子为LRC文件"));
  mmiSaveSentences->setObjectName("mmiSaveSentences");
  mmiSaveSentences->setShortcut(Qt::Key_S);  // shown in the menu; the key itself goes the hot keys' way
  mmiSaveSentences->setShortcutContext(Qt::WidgetShortcut);
  mmiCutSentences = PopupMenu1->addAction(tr("剪取所有句子"));
  mmiCutSentences->setObjectName("mmiCutSentences");
  lbMp3Files->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(lbMp3Files, &QWidget::customContextMenuRequested, this,
          TApplication::Guarded(
              [this](const QPoint& pos) { PopupMenu1->popup(lbMp3Files->viewport()->mapToGlobal(pos)); }));
  lbMp3Files->viewport()->installEventFilter(new RightPressKeepsSelection(lbMp3Files));
  connect(lbMp3Files, &QListWidget::itemDoubleClicked, this,
          TApplication::Guarded([this] { lbMp3FilesDblClick(); }));
  connect(mmiDelete, &QAction::triggered, this, TApplication::Guarded([this] { mmiDeleteClick(); }));
  lbMp3Files->installEventFilter(
      new DeleteKeyDeletes(lbMp3Files, TApplication::Guarded([this] { mmiDeleteClick(); })));

  PieceWatcher = new QFileSystemWatcher(this);
  PieceListRefresh = new QTimer(this);
  PieceListRefresh->setSingleShot(true);
  PieceListRefresh->setInterval(50);
  connect(PieceWatcher, &QFileSystemWatcher::directoryChanged, PieceListRefresh, qOverload<>(&QTimer::start));
  connect(PieceListRefresh, &QTimer::timeout, this, TApplication::Guarded([this] { RefreshPieceList(); }));
  connect(mmiSaveSentences, &QAction::triggered, this,
          TApplication::Guarded([this] { mmiSaveSentencesClick(); }));
  connect(mmiCutSentences, &QAction::triggered, this,
          TApplication::Guarded([this] { mmiCutSentencesClick(); }));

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
  StatusBar1Panels[0] = new QLabel(tr("文件名"));
  StatusBar1Panels[0]->setObjectName("StatusBar1Panel0");
  StatusBar1Panels[0]->setFixedWidth(70);
  StatusBar1Panels[0]->setAlignment(Qt::AlignCenter);
  StatusBar1Panels[1] = new QLabel;
  StatusBar1Panels[1]->setObjectName("StatusBar1Panel1");
  StatusBar1Panels[1]->setMinimumWidth(50);
  StatusBar1Panels[1]->setTextFormat(Qt::PlainText);
  StatusBar1->addWidget(StatusBar1Panels[0]);
  StatusBar1->addWidget(StatusBar1Panels[1], 1);
  pbLoad = new QProgressBar;
  pbLoad->setObjectName("pbLoad");
  pbLoad->setRange(0, 1000);
  pbLoad->setFixedWidth(300);
  pbLoad->setFormat(tr("正在载入 %p%（Esc取消）"));
  StatusBar1->addPermanentWidget(pbLoad);
  pbLoad->hide();
  lblLearner = new QLabel;
  lblLearner->setObjectName("lblLearner");
  lblLearner->setTextFormat(Qt::PlainText);
  // Room after the text: flush with the window's edge its last glyph would be cut.
  lblLearner->setContentsMargins(0, 0, 6, 0);
  StatusBar1->addPermanentWidget(lblLearner);
  lblSoundServer = new QLabel;
  lblSoundServer->setObjectName("lblSoundServer");
  lblSoundServer->setTextFormat(Qt::PlainText);
  lblSoundServer->setContentsMargins(0, 0, 6, 0);
  lblSoundServer->hide();
  StatusBar1->addPermanentWidget(lblSoundServer);

  OpenDialog1 = NewOpenDialog(QString());
}

QFileDialog* TfrmMain::NewOpenDialog(const QString& Folder) {
  auto* dialog = new QFileDialog(this, QString(), Folder, tr("mp3文件(*.mp3)"));
  dialog->setObjectName("OpenDialog1");
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  // Qt's own dialog: the same on every desktop, and answerable where there is no desktop.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  return dialog;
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
  tbtnOpen = AddToolButton("tbtnOpen", 4, tr("打开音频文件"), x);
  separator();
  btnMake = AddToolButton("btnMake", 10, tr("播放初始文件(F7)"), x);
  btnTest = AddToolButton("btnTest", 9, tr("试听剪取片段(F8)"), x);
  separator();
  btnSetAPoint = AddToolButton("btnSetAPoint", 12, tr("设置起始点(F2)"), x);
  btnSetBPoint = AddToolButton("btnSetBPoint", 11, tr("设置终止点(F3)"), x);
  btnRedAz3 = AddToolButton("btnRedAz3", 13, tr("剪取MP3(F5)"), x);
  separator();
  btnPlay = AddToolButton("btnPlay", 5, tr("播放"), x);
  btnPause = AddToolButton("btnPause", 0, tr("暂停"), x);
  btnStop = AddToolButton("btnStop", 2, tr("停止"), x);
  separator();
  btnAutoScroll = AddToolButton("btnAutoScroll", 15, tr("自动滚动"), x);
  btnAutoScroll->setCheckable(true);
  btnAutoScroll->setChecked(false);
  separator();
  btnSetup = AddToolButton("btnSetup", 14, tr("设置每个像素对应的毫秒数"), x);
  separator();
  btnWebSite = AddToolButton("btnWebSite", 8, tr("帮助网站"), x);
  separator();
  btnClose = AddToolButton("btnClose", 7, tr("退出程序"), x);

  connect(tbtnOpen, &QToolButton::clicked, this, TApplication::Guarded([this] { tbtnOpenClick(); }));
  connect(btnMake, &QToolButton::clicked, this, TApplication::Guarded([this] { btnMakeClick(); }));
  connect(btnTest, &QToolButton::clicked, this, TApplication::Guarded([this] { lbMp3FilesDblClick(); }));
  connect(btnSetAPoint, &QToolButton::clicked, this, TApplication::Guarded([this] { btnSetAPointClick(); }));
  connect(btnSetBPoint, &QToolButton::clicked, this, TApplication::Guarded([this] { btnSetBPointClick(); }));
  connect(btnRedAz3, &QToolButton::clicked, this, TApplication::Guarded([this] { btnRedAz3Click(); }));
  connect(btnSetup, &QToolButton::clicked, this, TApplication::Guarded([this] { btnSetupClick(); }));
  connect(btnPlay, &QToolButton::clicked, this, TApplication::Guarded([this] { btnPlayClick(); }));
  connect(btnPause, &QToolButton::clicked, this, TApplication::Guarded([this] { btnPauseClick(); }));
  connect(btnStop, &QToolButton::clicked, this, TApplication::Guarded([this] { btnStopClick(); }));
  connect(btnWebSite, &QToolButton::clicked, this, TApplication::Guarded([this] { btnWebSiteClick(); }));
  connect(btnClose, &QToolButton::clicked, this, TApplication::Guarded([this] { btnCloseClick(); }));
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

  // The guide of the captions' language, enciphered alike.
  const char* const guideHex =
      TApplication::English() ? BuildTexts::kGuideTextEnglishHex : BuildTexts::kGuideTextHex;
  memIntroduction->setPlainText(
      QString::fromUtf8(DecryptString(std::string(guideHex), std::string(BuildTexts::kGuideKey), 0)));

  {
    TIni ini("");
    ini.Section = "Config";
    ini.DefaultValue = 50;
    try {
      MilliSecondsPerPixel = ini.ReadInteger("MiliSecondsPerPixel");
    } catch (const EIniRefused& e) {
      MilliSecondsPerPixel = ini.DefaultValue;
      const QString path = PathForDisplay(e.Path);
      MessageBoxes::ShowError(this, windowTitle(),
                              e.Reason == EIniRefused::NotRegular
                                  ? tr("设置文件“%1”不是普通文件，未读取，使用默认设置。").arg(path)
                                  : tr("设置文件“%1”大于1 MiB，未读取，使用默认设置。").arg(path));
    }
  }
  if (MilliSecondsPerPixel < 10) MilliSecondsPerPixel = 10;
  if (MilliSecondsPerPixel > 1000) MilliSecondsPerPixel = 1000;
  {
    TIni ini("");
    ini.Section = "Config";
    try {
      ini.DefaultValue = RepeatCount;
      RepeatCount = std::clamp(ini.ReadInteger("RepeatCount"), 0, 10);
      ini.DefaultValue = RepeatPausePercent;
      RepeatPausePercent = std::clamp(ini.ReadInteger("RepeatPausePercent"), 0, 300);
      ini.DefaultValue = 0;
      PlayerReadyPieces = ini.ReadInteger("PlayerReadyPieces") == 1;
    } catch (const EIniRefused&) {
      // Told once above; the defaults stand.
    }
  }

  // No double buffering to switch on for ScrollBox1: Qt widgets always paint through a back buffer.

  if (!AudioLib::Init(-1, 44100, 0, reinterpret_cast<void*>(winId()), nullptr))
    MessageBoxes::ShowError(this, windowTitle(), QStringLiteral("Cannot start default audio device!"));
  ShowSoundServerState();

  Notebook1->setCurrentIndex(1);
}

void TfrmMain::FormDestroy() {
  CurrentMedia = nullptr;
  SourceMedia.reset();
  SegmentMedia.reset();
  AudioLib::Stop();
  AudioLib::Free();
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  // A key press passes the application's filters once for the window it is dispatched to and
  // again for each widget it is then forwarded to; the window's pass stands for the key-down.
  if (event->type() == QEvent::KeyPress && watched->isWindowType()) {
    const auto& key = *static_cast<QKeyEvent*>(event);
    ApplicationEvents1Message(key);
    // The learner's keys are taken: Space must not press a focused button too, nor Up move in
    // the piece list.
    if (QApplication::activeModalWidget() == nullptr && QApplication::activePopupWidget() == nullptr &&
        LearnerKey(key))
      return true;
  }
  // The hot keys are never consumed: the focused control gets them too.
  return QWidget::eventFilter(watched, event);
}

void TfrmMain::ApplicationEvents1Message(const QKeyEvent& event) {
  // While a dialog of the program is modal (or a menu is open) a command must not start on top of
  // the one that opened it: its checks ran before, and the track it works on may change meanwhile.
  if (QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr) return;
  if (event.key() == Qt::Key_Escape && loadProgress_ != nullptr) {
    loadProgress_->Stop.store(true);
    return;
  }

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
  if (event.key() == Qt::Key_S && event.modifiers() == Qt::NoModifier) mmiSaveSentences->trigger();
}

void TfrmMain::btnCloseClick() { close(); }

void TfrmMain::btnWebSiteClick() {
  const std::string address = TrimBlanks("http://" + DecryptString(std::string(BuildTexts::kHelpSiteHex),
                                                                   std::string(BuildTexts::kHelpSiteKey), 0));
  const QString url = QString::fromUtf8(address);
  // Without a browser nothing would show at all: the address then goes to the user to copy.
  if (!QDesktopServices::openUrl(QUrl(url)))
    MessageBoxes::ShowNotice(this, tr("无法打开网页浏览器，请手动访问：%1").arg(url));
}

QString TfrmMain::FormatPlayTime(std::int32_t Ms) {
  // From an hour on the hours lead, so that an hour-long file does not read as its last seconds.
  if (Ms >= 3600000)
    return QString::asprintf("%d:%.2d:%.2d.%.2d", Ms / 3600000, Ms / 60000 % 60, Ms / 1000 % 60,
                             Ms % 1000 / 10);
  return QString::asprintf("%.2d:%.2d.%.2d", Ms / 60000, (Ms % 60000) / 1000, (Ms % 1000) / 10);
}

void TfrmMain::SetTimeText(QLabel* Label, const QString& Text) {
  // A time with hours is longer than the labels were made for: the label grows to its right,
  // where there is room, rather than cutting the hundredths off.
  const int width = std::max(Label->minimumWidth(), Label->fontMetrics().horizontalAdvance(Text) + 4);
  if (Label->width() != width) Label->resize(width, Label->height());
  Label->setText(Text);
}

QString TfrmMain::ChartTimeText(std::int32_t Ms) {
  const std::int32_t s = Ms / 1000;
  if (s >= 3600) return QString::asprintf("%d:%.2d:%.2d", s / 3600, s / 60 % 60, s % 60);
  return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

std::unique_ptr<TRedAz3Media> TfrmMain::LoadTrack(const std::string& FileName) {
  // What the worker hands back, under the lock; the progress is read without it.
  struct Shared {
    std::mutex Lock;
    bool Done = false;
    std::optional<TTrackParts> Parts;
    std::exception_ptr Error;
    TWaveProgress Progress;
    QObject* Waiting = nullptr;  // the loop that waits for the worker, told the moment it is done
  };
  const auto shared = std::make_shared<Shared>();
  const std::int32_t scale = MilliSecondsPerPixel;
  const std::int32_t width = ChartWidth;
  const std::int32_t height = PaintBox1->height();
  std::thread worker([shared, FileName, scale, width, height] {
    std::optional<TTrackParts> parts;
    std::exception_ptr error;
    try {
      parts.emplace(TTrackParts::Load(FileName, scale, width, height, &shared->Progress));
    } catch (...) {
      error = std::current_exception();
    }
    const std::lock_guard<std::mutex> lock(shared->Lock);
    shared->Parts = std::move(parts);
    shared->Error = error;
    shared->Done = true;
    if (shared->Waiting != nullptr) QMetaObject::invokeMethod(shared->Waiting, "quit", Qt::QueuedConnection);
  });
  // The worker never outlives this call, however it ends.
  struct Joined {
    std::thread& worker;
    TWaveProgress& progress;
    ~Joined() {
      if (!worker.joinable()) return;
      progress.Stop.store(true);
      worker.join();
    }
  } joined{worker, shared->Progress};
  const auto done = [&] {
    const std::lock_guard<std::mutex> lock(shared->Lock);
    return shared->Done;
  };

  loadProgress_ = &shared->Progress;
  loadingFile_ = FileName;
  struct Ended {
    TfrmMain& window;
    ~Ended() {
      window.loadProgress_ = nullptr;
      window.loadingFile_.clear();
      window.pbLoad->hide();
    }
  } ended{*this};
  QEventLoop loop;
  // Under the lock, so that the worker never tells a loop that has gone; a call still queued goes
  // with the loop.
  struct Told {
    Shared& shared;
    ~Told() {
      const std::lock_guard<std::mutex> lock(shared.Lock);
      shared.Waiting = nullptr;
    }
  } told{*shared};
  {
    const std::lock_guard<std::mutex> lock(shared->Lock);
    shared->Waiting = &loop;
  }
  QTimer poll;
  poll.setInterval(kLoadPollMs);
  QElapsedTimer clock;
  clock.start();
  connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) {
      loop.quit();
      return;
    }
    if (clock.elapsed() < kProgressAfterMs) return;
    const std::uint64_t total = shared->Progress.TotalBytes.load();
    const std::uint64_t part = std::min(shared->Progress.DoneBytes.load(), total);
    pbLoad->setValue(total == 0 ? 0 : static_cast<int>(part * 1000 / total));
    pbLoad->show();
  });
  poll.start();
  // Ends early only when the program is ending (or Esc was pressed): the load is given up.
  if (!done()) loop.exec();
  const bool cancelled = shared->Progress.Stop.load() || !done();
  shared->Progress.Stop.store(true);
  worker.join();
  if (cancelled) throw ELoadCancelled{};
  if (shared->Error) std::rethrow_exception(shared->Error);
  return std::make_unique<TRedAz3Media>(FileName, std::move(*shared->Parts));
}

bool TfrmMain::RefusedWhileLoading(bool OnShownTrack) {
  if (!Loading()) return false;
  if (OnShownTrack && CurrentMedia && CurrentMedia->Media->GetOnUpdate()) return false;
  MessageBoxes::ShowNotice(this, LoadingText(loadingFile_));
  return true;
}

void TfrmMain::SetCurrentMedia(TRedAz3Media* Track) {
  if (CurrentMedia) {
    CurrentMedia->Media->SetOnUpdate({});
    if (CurrentMedia->Media->GetPlayState() == 0) CurrentMedia->Media->TogglePause();
  }
  CurrentMedia = Track;
  // A file that does not decode has no channel, whose length reads as -1 s: shown as nothing.
  SetTimeText(lblTotalTime, FormatPlayTime(std::max(Track->Media->GetLengthMs(), 0)));
  PaintBox1->resize(Track->ChartPixels, PaintBox1->height());
  AttachMediaUpdate(*Track);
  ApplyRepeatPlan(*Track->Media);
  Track->Media->SetTempoPercent(TempoPercent);
  StatusBar1Panels[1]->setText(PathForDisplay(Track->FileName));
  ConnectSoundServer();
  Track->Media->Play();
  PaintBox1->update();
  // The shown track's first tick once the event loop turns, not a whole interval after playback
  // starts: until it the position, its line and the text are still those of the track shown before.
  QTimer::singleShot(0, this, TApplication::Guarded([this, Track] {
                       if (CurrentMedia == Track) CurrentMedia->Media->TimerTick();
                     }));
}

void TfrmMain::ConnectSoundServer() {
  if (AudioLib::GetOutputStatus() == AudioLib::OutputStatus::None)
    AudioLib::Init(-1, 44100, 0, reinterpret_cast<void*>(winId()), nullptr);
  ShowSoundServerState();
}

void TfrmMain::ShowSoundServerState() {
  QString text;
  switch (AudioLib::GetOutputStatus()) {
    case AudioLib::OutputStatus::Ready: break;
    case AudioLib::OutputStatus::NotAnswering: text = tr("声音服务器没有响应"); break;
    case AudioLib::OutputStatus::None: text = tr("没有声音服务器，无法播放"); break;
  }
  if (lblSoundServer->text() != text) lblSoundServer->setText(text);
  lblSoundServer->setVisible(!text.isEmpty());
}

void TfrmMain::AttachMediaUpdate(TRedAz3Media& Track) {
  Track.Media->SetOnUpdate([this](TMyInterfacedObject*) { MediaUpdate(); });
}

void TfrmMain::tbtnOpenClick() {
  if (RefusedWhileLoading()) return;
  // A dialog shown again keeps its last name in the name field, where typing would append to it:
  // each Open gets a new one in the folder the last one ended in.
  const QString folder = OpenDialog1->result() == QDialog::Accepted && !OpenDialog1->selectedFiles().isEmpty()
                             ? QFileInfo(OpenDialog1->selectedFiles().constFirst()).absolutePath()
                             : OpenDialog1->directory().absolutePath();
  delete OpenDialog1;
  OpenDialog1 = NewOpenDialog(folder);
  const int result = OpenDialog1->exec();
  // A name typed and entered leaves its completer's pop-up open over the closed dialog, and the
  // hot keys go to that pop-up until it closes.
  for (QCompleter* completer : OpenDialog1->findChildren<QCompleter*>())
    if (completer->popup() != nullptr) completer->popup()->hide();
  if (result != QDialog::Accepted || OpenDialog1->selectedFiles().isEmpty()) return;
  const std::string fileName = QFile::encodeName(OpenDialog1->selectedFiles().constFirst()).toStdString();
  ReportingFailure(this, [&] { OpenFile(fileName); });
}

void TfrmMain::OpenFile(const std::string& FileName) {
  if (RefusedWhileLoading()) return;
  // Busy, but the window answers: the pointer with the hourglass beside it.
  QApplication::setOverrideCursor(Qt::BusyCursor);
  struct CursorGuard {
    ~CursorGuard() { QApplication::restoreOverrideCursor(); }
  } cursorGuard;

  // The track first: a file that cannot be read changes nothing, so a later Cut cannot put a
  // piece of the shown file into another file's folder.
  std::unique_ptr<TRedAz3Media> track;
  try {
    track = LoadTrack(FileName);
  } catch (const ELoadCancelled&) {
    return;
  }
  if (!track->Media->Decodes()) {
    MessageBoxes::ShowNotice(this, NoPlayableAudioText(FileName));
    return;
  }
  SegmentFolder = TRedAz3Media::WithoutExtension(FileName);
  FillPieceList();
  std::unique_ptr<TRedAz3Media> old = std::move(SourceMedia);
  SourceMedia = std::move(track);
  SetCurrentMedia(SourceMedia.get());
  old.reset();
  Notebook1->setCurrentIndex(0);
}

void TfrmMain::OpenHandedFiles(const std::vector<std::string>& FileNames) {
  if (RefusedWhileLoading()) return;
  const auto mp3 = std::find_if(FileNames.begin(), FileNames.end(), EndsWithMp3);
  if (mp3 == FileNames.end()) {
    MessageBoxes::ShowNotice(this, tr("只能打开MP3文件！"));
    return;
  }
  // Made absolute as the dialog's choice is, so the status bar and the piece folder do not depend
  // on the folder the program was started in.
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(*mp3), error);
  const std::string fileName = error ? *mp3 : absolute.string();
  ReportingFailure(this, [&] { OpenFile(fileName); });
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
  // Any local file is taken, so that a non-MP3 gets its notice on the drop.
  if (!LocalFiles(event->mimeData()).empty()) event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* event) {
  const std::vector<std::string> files = LocalFiles(event->mimeData());
  if (files.empty()) return;
  event->acceptProposedAction();
  OpenHandedFiles(files);
}

// A symbolic link is a piece only when the file it leads to lies in the piece folder itself: a Cut
// under its name replaces the link, so one leading elsewhere would show a file that is not a piece.
static bool IsPieceInFolder(const std::filesystem::directory_entry& entry,
                            const std::filesystem::path& folder) {
  std::error_code error;
  if (!entry.is_regular_file(error)) return false;
  if (!entry.is_symlink(error)) return true;
  const std::filesystem::path target = std::filesystem::canonical(entry.path(), error);
  return !error && target.parent_path() == folder;
}

void TfrmMain::FillPieceList() {
  lbMp3Files->clear();
  if (!PieceWatcher->directories().isEmpty()) PieceWatcher->removePaths(PieceWatcher->directories());
  // The folder the piece folder lies in tells when the piece folder itself comes or goes.
  const std::filesystem::path folder(SegmentFolder);
  PieceWatcher->addPath(QFile::decodeName(Bytes(folder.parent_path().string())));
  RefreshPieceList();
}

void TfrmMain::RefreshPieceList() {
  if (SegmentFolder.empty()) return;
  std::vector<std::string> pieces;
  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::canonical(std::filesystem::path(SegmentFolder), error);
  for (std::filesystem::directory_iterator it(std::filesystem::path(SegmentFolder), error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.' || !EndsWithMp3(name) || !IsPieceInFolder(*it, folder)) continue;
    pieces.push_back(SegmentFolder + "/" + name);
  }
  const auto natural = [](const std::string& a, const std::string& b) { return NaturalLess(a, b); };
  std::sort(pieces.begin(), pieces.end(), natural);
  // A folder made since (by a Cut or another program) is followed from now on; one removed has
  // left the watcher by itself.
  const QString watched = QFile::decodeName(Bytes(SegmentFolder));
  if (!folder.empty() && !PieceWatcher->directories().contains(watched)) PieceWatcher->addPath(watched);

  // Items are kept, not made anew, so that the selection and the view stay where they were.
  const auto key = [this](int row) { return lbMp3Files->item(row)->data(Qt::UserRole).toByteArray(); };
  // The list would move the selection of a piece that went to its neighbour, which a Delete
  // would then take: nothing is selected instead.
  bool selectionGone = false;
  for (int row = lbMp3Files->count() - 1; row >= 0; --row) {
    if (std::binary_search(pieces.begin(), pieces.end(), key(row).toStdString(), natural)) continue;
    selectionGone = selectionGone || lbMp3Files->item(row)->isSelected();
    delete lbMp3Files->takeItem(row);
  }
  if (selectionGone) {
    lbMp3Files->clearSelection();
    lbMp3Files->setCurrentItem(nullptr);
  }
  for (int row = 0; row < static_cast<int>(pieces.size()); ++row) {
    const QByteArray wanted = Bytes(pieces[static_cast<std::size_t>(row)]);
    if (row < lbMp3Files->count() && key(row) == wanted) continue;
    int found = row + 1;
    while (found < lbMp3Files->count() && key(found) != wanted) ++found;
    if (found < lbMp3Files->count()) {
      const bool selected = lbMp3Files->item(found)->isSelected();
      QListWidgetItem* item = lbMp3Files->takeItem(found);
      lbMp3Files->insertItem(row, item);
      item->setSelected(selected);
    } else {
      auto* item = new QListWidgetItem(PathForDisplay(pieces[static_cast<std::size_t>(row)]));
      item->setData(Qt::UserRole, wanted);
      lbMp3Files->insertItem(row, item);
    }
  }
}

void TfrmMain::btnMakeClick() {
  if (RefusedWhileLoading()) return;
  if (SourceMedia) SetCurrentMedia(SourceMedia.get());
}

void TfrmMain::lbMp3FilesDblClick() {
  if (RefusedWhileLoading()) return;
  if (!CurrentMedia) return;
  for (int i = 0; i < lbMp3Files->count(); ++i) {
    QListWidgetItem* item = lbMp3Files->item(i);
    const std::string path = item->data(Qt::UserRole).toByteArray().toStdString();
    if (!item->isSelected() || !IsFile(path)) continue;
    ReportingFailure(this, [&] {
      std::unique_ptr<TRedAz3Media> track;
      try {
        track = LoadTrack(path);
      } catch (const ELoadCancelled&) {
        return;  // the shown track stays
      }
      std::unique_ptr<TRedAz3Media> old = std::move(SegmentMedia);
      SegmentMedia = std::move(track);
      SetCurrentMedia(SegmentMedia.get());
      old.reset();
    });
  }
}

void TfrmMain::mmiDeleteClick() {
  if (RefusedWhileLoading()) return;
  QListWidgetItem* item = nullptr;
  std::string path;
  for (int i = 0; i < lbMp3Files->count() && !item; ++i) {
    path = lbMp3Files->item(i)->data(Qt::UserRole).toByteArray().toStdString();
    if (lbMp3Files->item(i)->isSelected() && IsFile(path)) item = lbMp3Files->item(i);
  }
  if (!item) return;
  // The question names the piece, so that the user knows which file goes.
  const QString name = PathForDisplay(std::filesystem::path(path).filename().string());
  if (MessageBoxes::Ask(this, tr("是否删除选定的MP3片段？") + QLatin1Char('\n') + name,
                        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Ok)
    return;
  // Into the desktop's trash, from where it can be put back; deleted for good only where there
  // is no trash, and then the user is told.
  const bool trashed = MoveToTrash(path);
  if (!trashed && ::unlink(path.c_str()) != 0) {
    // The file stays, so its item stays too.
    MessageBoxes::ShowNotice(
        this, tr("无法删除 %1：%2").arg(PathForDisplay(path), QString::fromLocal8Bit(std::strerror(errno))));
    return;
  }
  delete item;
  // Nothing selected after it: a second Delete must not take a piece the user never picked.
  lbMp3Files->clearSelection();
  lbMp3Files->setCurrentItem(nullptr);
  if (!trashed) MessageBoxes::ShowNotice(this, tr("没有回收站，%1 已被永久删除。").arg(name));
}

// Whether the shown track has sentences to work on; tells the user why not.
static bool HasSentences(QWidget* Parent, TRedAz3Media* Track) {
  if (!Track) {
    MessageBoxes::ShowNotice(Parent, NoTrackText());
    return false;
  }
  if (Track->Media->IsScanning()) {
    MessageBoxes::ShowNotice(Parent, StillScanningText());
    return false;
  }
  if (!Track->Media->GetLyrics().HasItems()) {
    MessageBoxes::ShowNotice(Parent, NoSentenceText());
    return false;
  }
  return true;
}

void TfrmMain::mmiSaveSentencesClick() {
  if (!HasSentences(this, CurrentMedia)) return;
  TRedAz3Media& track = *CurrentMedia;
  const std::string text = SentenceLrcText(SentencesOf(*track.Media));
  // Beside the file under its name, as Open looks for it; an LRC file that is there is never
  // replaced, and another name is asked for instead.
  std::string target = TRedAz3Media::LyricFileName(track.FileName);
  const std::string folder = std::filesystem::path(track.FileName).parent_path().string();
  while (!CreateNewLrcFile(target, text)) {
    QString name;
    if (!AskText(tr("%1 已存在，请输入另一个LRC文件名")
                     .arg(PathForDisplay(std::filesystem::path(target).filename().string())),
                 tr("文件名："), name, 255))
      return;
    if (!IsPieceName(name)) {
      MessageBoxes::ShowNotice(this, BadPieceNameText());
      continue;
    }
    std::string file = QFile::encodeName(name).toStdString();
    if (!EndsWithLrc(file)) file += ".lrc";
    target = (folder.empty() ? std::string() : folder + "/") + file;
  }
  // The track's lyrics are now that file's, read as Open reads it.
  TFileStream lyrics(target, TFileStream::fmOpenRead);
  track.Media->GetLyrics().LoadFromStream(lyrics);
  MessageBoxes::ShowNotice(this, tr("句子已保存到 %1").arg(PathForDisplay(target)));
}

void TfrmMain::mmiCutSentencesClick() {
  if (!HasSentences(this, CurrentMedia)) return;
  TRedAz3Media& track = *CurrentMedia;
  const std::vector<TLyricItem> sentences = SentencesOf(*track.Media);
  const auto count = static_cast<std::int64_t>(sentences.size());
  if (MessageBoxes::Ask(
          this,
          tr("将%1个句子剪取到 %2 吗？同名的MP3片段将被替换。").arg(count).arg(PathForDisplay(SegmentFolder)),
          QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Ok)
    return;
  std::vector<std::int32_t> starts;
  for (const TLyricItem& sentence : sentences) starts.push_back(sentence.StartMs);
  // From the file on disk, as Cut reads it; one walk finds every sentence's frames.
  TFileStream source(track.FileName, TFileStream::fmOpenRead);
  const std::vector<TMp3Piece> pieces =
      FindMp3Pieces(source, TSplitLayout::FromStarts(std::move(starts)), TWalkOptions::InBlocks());
  if (pieces.empty()) {
    MessageBoxes::ShowNotice(this, NoSentenceText());
    return;
  }
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(SegmentFolder), error);
  if (error) throw EStreamError("Cannot create folder \"" + SegmentFolder + "\". " + error.message());
  RemoveStaleTempFiles(SegmentFolder, [](const std::string& piece) { return EndsWithMp3(piece); });
  // Named as split names them, with the line's text where the sentence has one.
  const auto nameOf = [&](std::int64_t i) {
    return SegmentFolder + "/" + SplitPieceName(i, count, sentences[static_cast<std::size_t>(i)].Text);
  };

  std::unique_ptr<QProgressDialog> progress;
  if (track.Media->GetLengthMs() > kProgressShownAboveMs) {
    progress = std::make_unique<QProgressDialog>(tr("正在剪取所有句子……"), tr("取消"), 0,
                                                 static_cast<int>(pieces.size()), this);
    progress->setObjectName("dlgCutSentences");
    progress->setWindowTitle(windowTitle());
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setValue(0);
  }
  struct ListsWhatIsWritten {
    TfrmMain* window;
    ~ListsWhatIsWritten() { window->FillPieceList(); }  // also after a failure or Cancel
  } lists{this};
  for (std::size_t first = 0; first < pieces.size(); first += kPiecesPerStep) {
    // Cancel ends the work between two steps: the pieces written stay, nothing else is touched.
    if (progress) {
      QApplication::processEvents();
      if (progress->wasCanceled()) return;
    }
    const std::vector<TMp3Piece> step(
        pieces.begin() + static_cast<std::ptrdiff_t>(first),
        pieces.begin() + static_cast<std::ptrdiff_t>(std::min(pieces.size(), first + kPiecesPerStep)));
    WriteMp3Pieces(source, step, 0, nameOf, [](std::int64_t) {});
    if (progress) progress->setValue(static_cast<int>(first + step.size()));
  }
}

QFont TfrmMain::LabelFont() const {
  QFont font = PixelFont(kWindowFamily, 11);
  font.setBold(true);
  font.setStyleStrategy(QFont::NoAntialias);  // a bitmap canvas draws its text without smoothing
  return font;
}

void TfrmMain::DrawMarkLine(std::int64_t BytePosition, std::int32_t Ms, std::int32_t LabelY,
                            const QColor& Color) {
  const QString text = ChartTimeText(Ms);
  if (!CurrentMedia) return;
  TRedAz3Media& track = *CurrentMedia;
  std::int32_t x = track.BytesToPixel(BytePosition);

  QPainter canvas(&track.ChartBitmap);
  canvas.setPen(Color);
  canvas.drawLine(x, 0, x, height());
  track.DrawnRegion += QRect(x, 0, 1, track.ChartBitmap.height());
  canvas.setFont(LabelFont());
  // Left of the line near the right edge of the view (or of the chart), else right of it: a line
  // that a page turn put at the view's left edge keeps its label in view.
  const std::int32_t inView = x - ScrollBox1->horizontalScrollBar()->value();
  if (inView > ChartWidth - 20 || x > track.ChartPixels - 20) x -= 40;
  const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
  const QRect cell(x + 2, LabelY, 1000, 100);
  // A dark backing keeps the label readable over the lime waveform and the range's band.
  const QRect backing = canvas.boundingRect(cell, flags, text).adjusted(-1, 0, 1, 0);
  canvas.fillRect(backing, QColor(0, 0, 0));
  QRect drawn;
  canvas.drawText(cell, flags, text, &drawn);
  // Glyphs may reach a little past their cells.
  track.DrawnRegion += drawn.adjusted(-2, -2, 2, 2) | backing;
}

QRegion TfrmMain::DrawRangeBand(const QRegion& Restored) {
  TRedAz3Media& track = *CurrentMedia;
  const QRect band = RangeBand(track);
  // A band the chart holds already lost only the columns restored for the last tick's lines.
  const QRegion blend = band == track.BandRect ? Restored & band : QRegion(band);
  track.BandRect = band;
  if (blend.isEmpty()) return blend;
  QPainter canvas(&track.ChartBitmap);
  for (const QRect& rect : blend) canvas.fillRect(rect, QColor(255, 255, 255, 60));
  return blend;
}

QRect TfrmMain::RangeBand(const TRedAz3Media& Track) {
  if (Track.APoint < 0 || Track.BPoint < 0) return {};
  const std::int32_t from = std::min(Track.APoint, Track.BPoint) + 1,
                     to = std::max(Track.APoint, Track.BPoint) - 1;
  if (from > to) return {};
  return QRect(from, 0, to - from + 1, Track.ChartBitmap.height());
}

void TfrmMain::MediaUpdate() {
  if (!CurrentMedia) return;
  TRedAz3Media& track = *CurrentMedia;
  TAudioMedia& media = *track.Media;
  QRegion changed;
  if (WholeChartCopy) {
    track.RestoreWholeChart();
    changed = QRect(0, 0, track.ChartPixels, PaintBox1->height());
  } else {
    // A band of marks since moved goes with the last tick's lines.
    if (RangeBand(track) != track.BandRect) track.DrawnRegion += track.BandRect;
    changed = track.RestoreChart();
  }
  // The view turns its page first, so that the labels are placed for the view they show in.
  // Without a channel the position reads as -1, and its time as -1 s: the line stays at the start.
  const std::int64_t p = std::max<std::int64_t>(media.GetBytePosition(), 0);
  QScrollBar* scroll = ScrollBox1->horizontalScrollBar();
  if (media.GetPlayState() == 0 && btnAutoScroll->isChecked()) {
    const std::int32_t x = track.BytesToPixel(p);
    const std::int32_t d = x - scroll->value();
    if (d >= ChartWidth || d <= 0) scroll->setValue(x);
  }
  // What Cut will write, under the lines.
  changed += DrawRangeBand(changed);
  if (track.APoint >= 0)
    DrawMarkLine(track.PixelToBytes(track.APoint), track.MarkMs(false), 12, QColor(0, 255, 255));
  if (track.BPoint >= 0)
    DrawMarkLine(track.PixelToBytes(track.BPoint), track.MarkMs(true), 24, QColor(255, 255, 0));
  DrawSentenceTicks(track);
  DrawMarkLine(p, std::max(media.BytesToMs(p), 0), 0, QColor(255, 255, 255));
  changed += track.DrawnRegion;

  // Only what changed, and of that only what is in view.
  const QRegion visible = changed & PaintBox1->visibleRegion();
  if (!visible.isEmpty()) PaintBox1->repaint(visible);

  SetTimeText(lblLapseTime, FormatPlayTime(media.GetPositionMs()));
  const QString sentence = ScannedSentenceText(media);
  lblLRC->setText(sentence.isEmpty() ? LyricLineForDisplay(media.GetCurrentText()) : sentence);
  RefreshLearnerStatus();
  ShowSoundServerState();  // a server that dies or stops mid-play is told at once
}

void TfrmMain::PaintBox1Paint(QPaintEvent* Event) {
  QPainter canvas(PaintBox1);
  for (const QRect& rect : Event->region()) {
    canvas.fillRect(rect, DesktopColor());
    if (CurrentMedia) canvas.drawImage(rect, CurrentMedia->ChartBitmap, rect);
  }
}

void TfrmMain::PaintBox1MouseDown(QMouseEvent* Event) {
  if (RefusedWhileLoading(true) || !CurrentMedia) return;
  const int x = Event->position().toPoint().x();
  if (Event->button() == Qt::LeftButton) {
    CurrentMedia->Media->SetBytePosition(CurrentMedia->PixelToBytes(x));
  } else if (Event->button() == Qt::RightButton) {
    const int mark = std::min(x, CurrentMedia->AudioPixels);  // never past the end of the audio
    if (Event->modifiers() == Qt::ShiftModifier && Event->buttons() == Qt::RightButton)
      SetMarkPixel(false, mark);
    else if (CurrentMedia->APoint >= 0)
      SetMarkPixel(true, mark);
  }
}

void TfrmMain::btnSetAPointClick() {
  if (RefusedWhileLoading(true)) return;
  if (CurrentMedia) SetMarkPixel(false, CurrentMedia->BytesToPixel(CurrentMedia->Media->GetBytePosition()));
}

void TfrmMain::btnSetBPointClick() {
  if (RefusedWhileLoading(true)) return;
  if (CurrentMedia && CurrentMedia->APoint > 0)
    SetMarkPixel(true, CurrentMedia->BytesToPixel(CurrentMedia->Media->GetBytePosition()));
}

void TfrmMain::btnPlayClick() {
  if (RefusedWhileLoading(true) || !CurrentMedia) return;
  ConnectSoundServer();
  CurrentMedia->Media->PlayFromStart(0);
  ScrollBox1->horizontalScrollBar()->setValue(0);
}

void TfrmMain::btnPauseClick() {
  if (RefusedWhileLoading(true)) return;
  if (CurrentMedia) CurrentMedia->Media->TogglePause();
}

void TfrmMain::btnStopClick() {
  if (RefusedWhileLoading(true)) return;
  if (CurrentMedia) CurrentMedia->Media->Stop();
}

void TfrmMain::btnRedAz3Click() {
  if (RefusedWhileLoading()) return;
  if (!CurrentMedia) {
    MessageBoxes::ShowNotice(this, NoTrackToCutText());
    return;
  }
  TRedAz3Media& track = *CurrentMedia;
  if (track.APoint < 0 || track.BPoint <= 0) {
    MessageBoxes::ShowNotice(this, NoRangeText());
    return;
  }
  const std::int32_t a = track.MarkMs(false);
  const std::int32_t b = track.MarkMs(true);
  if (std::abs(std::int64_t{a} - b) <= kShortestPieceMs) {
    MessageBoxes::ShowNotice(this, PieceTooShortText());
    return;
  }
  QString name;
  if (!AskText(tr("请输入文件名"), tr("文件名："), name, 255)) return;
  CutPiece(name, std::min(a, b), std::abs(a - b));
}

void TfrmMain::CutPiece(const QString& Name, std::int32_t StartMs, std::int32_t LengthMs) {
  if (!CurrentMedia) return;
  if (!IsPieceName(Name)) {
    MessageBoxes::ShowNotice(this, BadPieceNameText());
    return;
  }
  // A typed ".mp3" ending (in any case) is the piece's own, not doubled.
  std::string file = QFile::encodeName(Name).toStdString();
  if (!EndsWithMp3(file)) file += ".mp3";
  if (file.size() > kLongestFileNameBytes) {
    MessageBoxes::ShowNotice(this, NameTooLongText());
    return;
  }
  // Names compare as the file system does: exactly.
  const std::string target = SegmentFolder + "/" + file;
  if (target == CurrentMedia->FileName) {
    MessageBoxes::ShowNotice(this, SameNameText());
    return;
  }
  // From the file on disk, not the copy in memory; closed on every way out.
  TFileStream source(CurrentMedia->FileName, TFileStream::fmOpenRead);
  std::error_code error;
  const bool made = std::filesystem::create_directories(std::filesystem::path(SegmentFolder), error);
  if (error) throw EStreamError("Cannot create folder \"" + SegmentFolder + "\". " + error.message());
  // What an earlier Cut killed on the way left behind goes first.
  RemoveStaleTempFiles(SegmentFolder, [](const std::string& piece) { return EndsWithMp3(piece); });
  try {
    // The piece takes the place of a link of its name rather than writing outside the folder.
    const TWalkOptions walk = TWalkOptions::OnThreads(TWorkerPool::ScalingWorkers());
    if (PlayerReadyPieces) {
      const std::string title = file.substr(0, file.size() - 4);
      const TPlayerReadyOutcome outcome =
          RedAz3PlayerReadySegment(LengthMs, StartMs, source, target, TPieceTags{title},
                                   TEmptyRange::WriteEmptyPiece, walk, TLinks::Replace);
      // The piece is written either way; the user learns why it is not the one the box promised.
      if (outcome.Kind == TPlayerReadyKind::TagsOnly)
        ShowLearnerStatus(tr("不是 Layer III 的文件：片段按原样整帧写出，只加了标签"));
      else if (outcome.Kind == TPlayerReadyKind::Plain)
        ShowLearnerStatus(tr("帧的格式在片段中有变化：片段按原样整帧写出"));
    } else {
      RedAz3Segment(LengthMs, StartMs, source, target, TEmptyRange::WriteEmptyPiece, walk, TLinks::Replace);
    }
  } catch (...) {
    // A folder made for this piece alone goes with it; remove takes only an empty one.
    if (made) std::filesystem::remove(std::filesystem::path(SegmentFolder), error);
    throw;
  }

  // Listed in its place at once, not only when the folder's watcher reports it.
  RefreshPieceList();
  const QByteArray key = Bytes(target);
  QListWidgetItem* listed = nullptr;
  for (int i = 0; i < lbMp3Files->count() && !listed; ++i)
    if (lbMp3Files->item(i)->data(Qt::UserRole).toByteArray() == key) listed = lbMp3Files->item(i);
  if (!listed) {
    listed = new QListWidgetItem(PathForDisplay(target), lbMp3Files);
    listed->setData(Qt::UserRole, key);
  }
  lbMp3Files->setCurrentItem(listed);
}

void TfrmMain::RebuildTrack(std::unique_ptr<TRedAz3Media>& Slot) {
  if (!Slot) return;
  std::unique_ptr<TRedAz3Media> track = LoadTrack(Slot->FileName);
  if (CurrentMedia == Slot.get()) CurrentMedia = nullptr;
  Slot = std::move(track);
}

TfrmMain::THeldTrack TfrmMain::HoldShownTrack() {
  THeldTrack held;
  if (CurrentMedia) {
    CurrentMedia->Media->SetOnUpdate({});
    if (CurrentMedia->Media->GetPlayState() == 0) {
      held.WasPlaying = true;
      CurrentMedia->Media->TogglePause();
    }
    held.WasSource = CurrentMedia == SourceMedia.get();
  }
  return held;
}

void TfrmMain::ResumeShownTrack(const THeldTrack& Held) {
  if (!CurrentMedia) return;
  AttachMediaUpdate(*CurrentMedia);
  if (Held.WasPlaying) CurrentMedia->Media->Play();
}

void TfrmMain::btnSetupClick() {
  if (RefusedWhileLoading()) return;
  const THeldTrack held = HoldShownTrack();
  // A dialog of its own for each show: one shown again kept its focus on the button that last
  // closed it.
  std::int16_t scale = 0;
  {
    TfrmSetup dialog(this);
    frmSetup = &dialog;
    struct Shown {
      TfrmSetup*& dialog;
      ~Shown() { dialog = nullptr; }
    } shown{frmSetup};
    dialog.UpdownEdit1->SetPosition(MilliSecondsPerPixel);
    dialog.cbPlayerReady->setChecked(PlayerReadyPieces);
    dialog.edtRepeatCount->SetPosition(static_cast<std::int16_t>(RepeatCount));
    dialog.edtRepeatPause->SetPosition(static_cast<std::int16_t>(RepeatPausePercent));
    if (dialog.exec() != QDialog::Accepted) {
      ResumeShownTrack(held);
      return;
    }
    scale = dialog.UpdownEdit1->Position();
    PlayerReadyPieces = dialog.cbPlayerReady->isChecked();
    RepeatCount = dialog.edtRepeatCount->Position();
    RepeatPausePercent = dialog.edtRepeatPause->Position();
  }
  RebuildAtScale(scale, held);
}

void TfrmMain::RebuildAtScale(std::int32_t Scale, THeldTrack Held) {
  MilliSecondsPerPixel = Scale;
  try {
    {
      TIni ini("");
      ini.Section = "Config";
      ini.WriteInteger("MiliSecondsPerPixel", MilliSecondsPerPixel);
      ini.WriteInteger("PlayerReadyPieces", PlayerReadyPieces ? 1 : 0);
      ini.WriteInteger("RepeatCount", RepeatCount);
      ini.WriteInteger("RepeatPausePercent", RepeatPausePercent);
    }
    // A piece deleted since it was loaded is let go rather than failing every later rebuild; if
    // it was shown, the source is shown instead.
    if (SegmentMedia && !IsFile(SegmentMedia->FileName)) {
      if (CurrentMedia == SegmentMedia.get()) {
        CurrentMedia = nullptr;
        Held.WasSource = true;
      }
      SegmentMedia.reset();
    }
    RebuildTrack(SegmentMedia);
    RebuildTrack(SourceMedia);
  } catch (...) {
    // A track that could not be rebuilt (or whose rebuild was cancelled) keeps its old one. The
    // shown track, if it is still there, goes on as before; if it was rebuilt already, the new
    // one is shown.
    if (CurrentMedia) {
      ResumeShownTrack(Held);
    } else if (TRedAz3Media* survivor = Held.WasSource ? SourceMedia.get() : SegmentMedia.get()) {
      SetCurrentMedia(survivor);
    }
    try {
      throw;
    } catch (const ELoadCancelled&) {
      return;
    }
  }
  CurrentMedia = nullptr;
  if (TRedAz3Media* shown = Held.WasSource ? SourceMedia.get() : SegmentMedia.get()) SetCurrentMedia(shown);
}
