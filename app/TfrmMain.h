#pragma once
// frmMain, the program's one window: tool bar, progress chart, lyric line, piece list, guide page
// and status bar. Created by main() as the main window and freed when the message loop ends; it
// starts the audio output at creation and releases it at destruction. Window thread only.

#include <QIcon>
#include <QList>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TRedAz3Media.h"

class QAction;
class TfrmSetup;
class QDragEnterEvent;
class QDropEvent;
class QFileDialog;
class QFrame;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QListWidget;
class QMenu;
class QMouseEvent;
class QPaintEvent;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QStatusBar;
class QToolBar;
class QToolButton;
class TPaintBox;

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
  TPaintBox* PaintBox1;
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
  QAction* mmiSaveSentences;  // the shown track's sentences as an LRC file (S)
  QAction* mmiCutSentences;   // every sentence of the shown track a piece
  // The settings dialog while it is shown, made anew for each show; null otherwise.
  TfrmSetup* frmSetup = nullptr;

  // Chart scale in milliseconds of audio per chart pixel, 10..1000.
  std::int32_t MilliSecondsPerPixel = 50;
  // The shown track: always SourceMedia, SegmentMedia or none, never owning.
  TRedAz3Media* CurrentMedia = nullptr;
  // The opened file and the piece being listened to.
  std::unique_ptr<TRedAz3Media> SourceMedia;
  std::unique_ptr<TRedAz3Media> SegmentMedia;
  // Width of the chart's visible area, captured once at start-up.
  std::int32_t ChartWidth = 0;
  // The opened file's folder and name without extension, where its pieces are; empty before Open.
  std::string SegmentFolder;

  // For the tests and the benchmark: a tick copies the whole waveform over the chart instead of
  // only the columns the last tick drew on.
  bool WholeChartCopy = false;

  // The time text of the window's time labels: minutes, seconds and hundredths, hours dropped.
  // "mm:ss.cc", from an hour on "h:mm:ss.cc": the elapsed and total time.
  static QString FormatPlayTime(std::int32_t Ms);
  // "m:ss", from an hour on "h:mm:ss": the chart's position and mark labels.
  static QString ChartTimeText(std::int32_t Ms);

  // Open's work once a file is chosen; a file that cannot be read leaves the window as it was, and
  // so does one without audio the decoder accepts, after a notice naming it.
  // \throws what reading the file throws
  void OpenFile(const std::string& FileName);

  // Cut's work once the marks are checked and a name is given: refuses a name that is no file
  // name in the piece folder and the shown file's own name with a notice; else copies the frames
  // of the range from the shown file on disk into the piece (replacing one of that name) and
  // lists and selects it. Blocks until the piece is written; playback goes on meanwhile.
  // \throws what opening the shown file, making the piece folder or cutting throws; the list is
  //         then unchanged and no piece file is left behind
  void CutPiece(const QString& Name, std::int32_t StartMs, std::int32_t LengthMs);

  // Files the desktop hands over, from the command line or a drop: the first MP3 among them goes
  // the way of a file chosen in Open's dialog; without one, a notice. Failures get their box here.
  void OpenHandedFiles(const std::vector<std::string>& FileNames);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateControls();
  void CreateToolBar();
  QFileDialog* NewOpenDialog(const QString& Folder);
  QToolButton* AddToolButton(const char* name, int imageIndex, const QString& hint, int& x);

  void FormCreate();
  void FormDestroy();
  void ApplicationEvents1Message(const QKeyEvent& event);
  void btnCloseClick();
  void btnWebSiteClick();

  void tbtnOpenClick();
  void btnMakeClick();
  void lbMp3FilesDblClick();
  void mmiDeleteClick();
  void mmiSaveSentencesClick();
  void mmiCutSentencesClick();
  void btnSetAPointClick();
  void btnSetBPointClick();
  void btnPlayClick();
  void btnPauseClick();
  void btnStopClick();
  void btnRedAz3Click();
  void btnSetupClick();

  // The update callback of the shown track's audio object: one tick of the chart and labels.
  void MediaUpdate();
  void SetCurrentMedia(TRedAz3Media* Track);
  void AttachMediaUpdate(TRedAz3Media& Track);
  // Gives the slot a new track from its file, at the current scale; the old one is freed.
  void RebuildTrack(std::unique_ptr<TRedAz3Media>& Slot);
  void FillPieceList();
  std::unique_ptr<TRedAz3Media> LoadTrack(const std::string& FileName) const;
  void DrawMarkLine(std::int32_t BytePosition, std::int32_t Ms, std::int32_t LabelY, const QColor& Color);
  void PaintBox1Paint(QPaintEvent* Event);
  void PaintBox1MouseDown(QMouseEvent* Event);
  QFont LabelFont() const;
};
