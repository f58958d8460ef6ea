#pragma once
// frmMain, the program's one window: tool bar, progress chart, lyric line, piece list, guide page
// and status bar. Created by main() as the main window and freed when the message loop ends; it
// starts the audio output at creation and releases it at destruction. Window thread only.

#include <QIcon>
#include <QList>
#include <QWidget>
#include <array>
#include <cstdint>

class QAction;
class QFileDialog;
class QFrame;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QStatusBar;
class QToolBar;
class QToolButton;

class TfrmMain : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmMain(QWidget* parent = nullptr);
  ~TfrmMain() override;

  // The chart's fill while no track is shown: the classic desktop background, as no desktop
  // colour can be asked of the platform.
  static QColor DesktopColor();

  // Controls, under the names the commands and the tests use.
  QToolBar* ToolBar1;
  QToolButton* tbtnOpen;
  QToolButton* btnMake;
  QToolButton* btnTest;
  QToolButton* btnSetAPoint;
  QToolButton* btnSetBPoint;
  QToolButton* btnRedAz3;
  QToolButton* btnPlay;
  QToolButton* btnPause;
  QToolButton* btnStop;
  QToolButton* btnAutoScroll;
  QToolButton* btnSetup;
  QToolButton* btnWebSite;
  QToolButton* btnClose;
  QScrollArea* ScrollBox1;
  QWidget* PaintBox1;
  QStackedWidget* Notebook1;
  QFrame* pnlLRC;
  QLabel* lblLRC;
  QFrame* Panel1;
  QLabel* lblTotalTime;
  QLabel* lblLapseTime;
  QLabel* lblHelp;
  QGroupBox* GroupBox1;
  QListWidget* lbMp3Files;
  QPlainTextEdit* memIntroduction;
  QStatusBar* StatusBar1;
  std::array<QLabel*, 2> StatusBar1Panels;  // 0: the fixed "文件名"; 1: the shown track's path
  QFileDialog* OpenDialog1;
  QList<QIcon> ImageList1;
  QMenu* PopupMenu1;
  QAction* mmiDelete;

  // Chart scale in milliseconds of audio per chart pixel, 10..1000.
  std::int32_t MilliSecondsPerPixel = 50;
  // Width of the chart's visible area, captured once at start-up.
  std::int32_t ChartWidth = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void CreateToolBar();
  QToolButton* AddToolButton(const char* name, int imageIndex, const QString& hint, int& x);

  void FormCreate();
  void FormDestroy();
  void ApplicationEvents1Message(const QKeyEvent& event);
  void btnCloseClick();
  void btnWebSiteClick();
};
