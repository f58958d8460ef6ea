#pragma once
// frmMain, the program's one window: tool bar, progress chart, lyric line, piece list, guide page
// and status bar. Created by main() as the main window and freed when the message loop ends; it
// starts the audio output at creation and releases it at destruction. Window thread only.

#include <QElapsedTimer>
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
class QFileSystemWatcher;
class QFrame;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QListWidget;
class QMenu;
class QMouseEvent;
class QPaintEvent;
class QPlainTextEdit;
class QProgressBar;
class QScrollArea;
class QStackedWidget;
class QStatusBar;
class QTimer;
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
  // How far a load has come, in the status bar; shown only while a load takes longer than 0.3 s.
  QProgressBar* pbLoad;
  QLabel* lblLearner;  // the learner's repeat and speed, or why a learner's key did nothing
  // At the bar's right end while there is no sound server or it does not answer; hidden otherwise.
  QLabel* lblSoundServer;
  QFileDialog* OpenDialog1;
  QList<QIcon> ImageList1;
  QMenu* PopupMenu1;
  QAction* mmiDelete;
  // Follows the piece folder and the folder it lies in, so that pieces that other programs add
  // or remove come and go in the list; a burst of changes is taken in one refresh.
  QFileSystemWatcher* PieceWatcher;
  QTimer* PieceListRefresh;
  QAction* mmiSaveSentences;  // the shown track's sentences as an LRC file (S)
  QAction* mmiCutSentences;   // every sentence of the shown track a piece
  // The settings dialog while it is shown, made anew for each show; null otherwise.
  TfrmSetup* frmSetup = nullptr;

  // Chart scale in milliseconds of audio per chart pixel, 10..1000.
  std::int32_t MilliSecondsPerPixel = 50;
  // The learner's loop: plays of a repeated sentence or range (0 endless), and the silence after
  // each in percent of its length.
  std::int32_t RepeatCount = 3;
  std::int32_t RepeatPausePercent = 0;
  // The learner's speed with the pitch kept, 50..150 % ([ and ], Backspace 100), for every track shown.
  std::int32_t TempoPercent = 100;
  // Cut makes player-ready pieces (INI PlayerReadyPieces=1) rather than whole frames as they are.
  bool PlayerReadyPieces = false;
  // The shown track: always SourceMedia, SegmentMedia or none, never owning.
  TRedAz3Media* CurrentMedia = nullptr;
  // The opened file and the piece being listened to.
  std::unique_ptr<TRedAz3Media> SourceMedia;
  std::unique_ptr<TRedAz3Media> SegmentMedia;
  // Width of the chart's visible area, captured once at start-up.
  std::int32_t ChartWidth = 0;
  // The opened file's folder and name without extension, where its pieces are; empty before Open.
  std::string SegmentFolder;

  // Whether a track is being loaded: the window answers meanwhile, but refuses with a notice what
  // would start another load or change what the load is for.
  bool Loading() const { return loadProgress_ != nullptr; }

  // For the tests and the benchmark: a tick copies the whole waveform over the chart instead of
  // only the columns the last tick drew on.
  bool WholeChartCopy = false;

  // The time text of the window's time labels: minutes, seconds and hundredths, hours dropped.
  // "mm:ss.cc", from an hour on "h:mm:ss.cc": the elapsed and total time.
  static QString FormatPlayTime(std::int32_t Ms);
  // One of the two time labels, wider than designed where a time with hours needs it.
  void SetTimeText(QLabel* Label, const QString& Text);
  // "m:ss", from an hour on "h:mm:ss": the chart's position and mark labels.
  static QString ChartTimeText(std::int32_t Ms);

  // Open's work once a file is chosen; a file that cannot be read leaves the window as it was, and
  // so does one without audio the decoder accepts, after a notice naming it, and a load cancelled
  // with Esc. Returns once the track is shown (or not); the window answers meanwhile.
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
  // Before playing: connects again when the sound server has gone (or was never there), then
  // shows the server's state.
  void ConnectSoundServer();
  void ShowSoundServerState();
  void AttachMediaUpdate(TRedAz3Media& Track);
  // The shown track detached from the ticks and paused while a command works, as it was before.
  struct THeldTrack {
    bool WasSource = true;
    bool WasPlaying = false;
  };
  THeldTrack HoldShownTrack();
  void ResumeShownTrack(const THeldTrack& Held);
  // Stores the scale and rebuilds both tracks at it; the held track is shown again, rebuilt.
  void RebuildAtScale(std::int32_t Scale, THeldTrack Held);
  // Gives the slot a new track from its file, at the current scale; the old one is freed.
  void RebuildTrack(std::unique_ptr<TRedAz3Media>& Slot);
  void FillPieceList();
  // Brings the list in line with the piece folder, in natural order; items that stay keep their
  // selection.
  void RefreshPieceList();
  // A new track for the file at the current scale, decoded on a worker thread while the window's
  // event loop runs on.
  // \throws ELoadCancelled when Esc stopped it, or the program is ending; what making it throws
  std::unique_ptr<TRedAz3Media> LoadTrack(const std::string& FileName);
  // While a load runs: true, after a notice, for a command that must wait for it. Commands on the
  // shown track's playback and marks (OnShownTrack) go on while that track stays shown and
  // attached, as it does during Open and Play piece, but not during the rebuild of Settings.
  bool RefusedWhileLoading(bool OnShownTrack = false);
  // The translucent band between the marks, over the waveform and under the lines: drawn whole
  // when the marks have moved, else again only where Restored (this tick's restore) erased it.
  // Returns where it drew.
  QRegion DrawRangeBand(const QRegion& Restored);
  // The columns strictly between the marks, full height; empty unless both are set.
  static QRect RangeBand(const TRedAz3Media& Track);
  void DrawMarkLine(std::int64_t BytePosition, std::int32_t Ms, std::int32_t LabelY, const QColor& Color);
  void PaintBox1Paint(QPaintEvent* Event);
  void PaintBox1MouseDown(QMouseEvent* Event);
  QFont LabelFont() const;

  // The running load's progress, where Esc asks it to stop; null while none runs.
  TWaveProgress* loadProgress_ = nullptr;
  std::string loadingFile_;
  // The learner's keys; true when the key was one of them and is taken.
  bool LearnerKey(const QKeyEvent& event);
  static void NextSentence(TAudioMedia& Media);
  void ToggleSentenceRepeat();
  void ToggleMarkLoop();
  // A mark set on the chart or by its key: at the pixel, without a finer time.
  void SetMarkPixel(bool End, std::int32_t Pixel);
  // Moves the mark set last by Frames of the file's frames, within the audio.
  void NudgeMark(int Frames);
  // + halves the scale (a wider chart), - doubles it, within 20..1000 ms per pixel.
  void StepScale(bool Finer);
  // [ and ] slower and faster by Percent (negative slower), Backspace (0) the normal speed.
  void StepTempo(int Percent);
  bool LastMarkIsEnd = false;
  void ApplyRepeatPlan(TAudioMedia& Media) const;
  void ShowLearnerStatus(const QString& Why = {});
  // At the tick: the state again, once a shown reason has been readable for a while.
  void RefreshLearnerStatus();
  // "第 3 句 00:12.40" for the sentence at the position when the sentences are the scan's.
  QString ScannedSentenceText(TAudioMedia& Media);
  // A short tick at the chart's top for every sentence start in view.
  void DrawSentenceTicks(TRedAz3Media& Track);
  QElapsedTimer LearnerWhyShown;
};
