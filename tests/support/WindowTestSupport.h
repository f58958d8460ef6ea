#pragma once
// Helpers of the program's window tests: every message box answered and remembered, the texts of
// a list, whether the track shown is playing, the chart as it is on screen, a file opened through Open's
// dialog, and what each window test sets up and ends. Window thread; one test at a time.

#include <QImage>
#include <QList>
#include <QListWidget>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

#include "MessageBoxes.h"
#include "TestSupport.h"

class TfrmMain;

// Answers every message box of the program with its default button, or with `answer` when that
// is set, and remembers it, so that the window's tests run without a user. Owned by one test.
class BoxRecorder {
 public:
  BoxRecorder();
  ~BoxRecorder();
  BoxRecorder(const BoxRecorder&) = delete;
  BoxRecorder& operator=(const BoxRecorder&) = delete;

  int Count(const QString& text) const;

  QList<MessageBoxes::Request> boxes;
  QMessageBox::StandardButton answer = QMessageBox::NoButton;
};

// Skips the test function unless the private sound server of scripts/test is there to play through.
#define BREVANTO_SKIP_WITHOUT_SOUND_SERVER()                                                               \
  do {                                                                                                     \
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))                                                       \
      QSKIP("PULSE_SERVER is not set: these tests play through the private sound server of scripts/test"); \
  } while (false)

namespace windowtest {

// The ground the window's test classes share. StartWindow() in init(): the Chinese texts the tests
// compare, every message box answered and kept, no INI left by an earlier test, a fresh scratch
// folder, and a new window, shown; false when it never came on screen. EndWindow() in cleanup():
// the window goes first, while the folder its files are in is still there.
class WindowTest : public QObject {
 protected:
  WindowTest();
  ~WindowTest() override;
  bool StartWindow();
  void EndWindow();

  std::unique_ptr<BoxRecorder> boxes_;
  std::unique_ptr<testsupport::ScratchDir> dir_;
  std::unique_ptr<TfrmMain> window_;
};

// The texts of the list's items, in the list's order.
QStringList Items(const QListWidget* list);
// The same, sorted.
QStringList SortedItems(const QListWidget* list);
// The text of the one item selected; empty unless exactly one is.
QString Selected(const QListWidget* list);

// Whether the window's current track is playing: its state says so and its position moves on
// within three seconds.
bool Playing(const TfrmMain& window);

// The colours the chart draws its start mark, end mark and position line in, with their labels.
inline constexpr QRgb kAqua = qRgb(0, 255, 255);
inline constexpr QRgb kYellow = qRgb(255, 255, 0);
inline constexpr QRgb kWhite = qRgb(255, 255, 255);

// The chart's visible part as it reached the window's backing store, in view coordinates, RGB32.
// With `scrolled`, warns when the view does not stand at that chart pixel.
QImage ChartOnScreen(TfrmMain& window, int scrolled = -1);

// Clicks the window's Open and answers its file dialog as a user does: the path typed over the
// name field, then Enter, to the completer's pop-up while that is open, else to the dialog. Then
// runs `afterChoosing`, before the window reads the file (as though the file changed in between).
// False when no dialog came; a dialog that does not take the name is cancelled, never left open.
bool OpenThroughDialog(TfrmMain& window, const std::string& path,
                       const std::function<void()>& afterChoosing = {});

}  // namespace windowtest
