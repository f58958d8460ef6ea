/*
 * Runs the main window under test without a user. WindowTest builds the surroundings and then the
 * window, and takes them down in reverse, while BoxRecorder answers message boxes through the
 * MessageBoxes hook. The remaining helpers read lists, playback and pixels from the live window.
 * OpenThroughDialog drives a modal dialog from a timer, because the click that opens it does not
 * return until the dialog has closed.
 */
#include "WindowTestSupport.h"

#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "TApplication.h"
#include "TAudioMedia.h"
#include "TIni.h"
#include "TRedAz3Media.h"
#include "TfrmMain.h"

BoxRecorder::BoxRecorder() {
  MessageBoxes::SetHook([this](const MessageBoxes::Request& request) {
    boxes.append(request);
    // A set answer is returned as it is, without a check that the box offers that button.
    // Otherwise the default button is used, or Ok when the box names none.
    if (answer != QMessageBox::NoButton) return answer;
    return request.defaultButton == QMessageBox::NoButton ? QMessageBox::Ok : request.defaultButton;
  });
}

// The hook captures this, so it has to be gone before the recorder is.
BoxRecorder::~BoxRecorder() { MessageBoxes::SetHook({}); }

int BoxRecorder::Count(const QString& text) const {
  int n = 0;
  for (const auto& box : boxes) n += box.text == text ? 1 : 0;
  return n;
}

namespace windowtest {

WindowTest::WindowTest() = default;
WindowTest::~WindowTest() = default;

bool WindowTest::StartWindow() {
  TApplication::Instance()->UseLanguage(QLocale::Chinese);
  // The recorder is in place and the old INI file removed before the window is constructed, so
  // both already hold for whatever its constructor does.
  boxes_ = std::make_unique<BoxRecorder>();
  QFile::remove(QString::fromStdString(DefaultIniFileName()));
  dir_ = std::make_unique<testsupport::ScratchDir>();
  window_ = std::make_unique<TfrmMain>();
  window_->show();
  return QTest::qWaitForWindowExposed(window_.get());
}

void WindowTest::EndWindow() {
  window_.reset();
  dir_.reset();
  // The recorder goes last, so a box raised while the window is being destroyed still gets an
  // answer.
  boxes_.reset();
}

QStringList Items(const QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  return items;
}

QStringList SortedItems(const QListWidget* list) {
  QStringList items = Items(list);
  items.sort();
  return items;
}

QString Selected(const QListWidget* list) {
  const auto selected = list->selectedItems();
  return selected.size() == 1 ? selected.first()->text() : QString();
}

bool Playing(const TfrmMain& window) {
  TAudioMedia& media = *window.CurrentMedia->Media;
  // State 0 is the one taken as playing; any other fails at once, without the wait.
  if (media.GetPlayState() != 0) return false;
  const std::int64_t before = media.GetBytePosition();
  return QTest::qWaitFor([&] { return media.GetBytePosition() > before; }, 3000);
}

QImage ChartOnScreen(TfrmMain& window, int scrolled) {
  if (scrolled >= 0 && window.ScrollBox1->horizontalScrollBar()->value() != scrolled) qWarning("view moved");
  QApplication::processEvents();  // what the scroll area itself repaints
  // The grab covers the whole window, so the viewport's corner is needed in window coordinates to
  // cut the chart out.
  const QPoint origin = window.ScrollBox1->viewport()->mapTo(&window, QPoint(0, 0));
  const QImage shot =
      window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  return shot.copy(origin.x(), origin.y(), window.ScrollBox1->viewport()->width(), 121);
}

bool OpenThroughDialog(TfrmMain& window, const std::string& path,
                       const std::function<void()>& afterChoosing) {
  bool answered = false;
  // Counts the polls that found the dialog: typing starts at the third, about 40 ms after the
  // first.
  int sightings = 0;
  QTimer answer;
  answer.setInterval(20);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || answered) return;
    // A reused dialog puts its last choice back into the name field once it is shown, which can
    // come after a name typed at once: type only into a dialog that has settled.
    if (++sightings < 3) return;
    // Set before any typing, because qWait below runs the event loop and the timer can fire into
    // this lambda again.
    answered = true;
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (!name) return;
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);  // what is there is typed over
    QTest::keyClicks(name, QString::fromStdString(path));
    // Enter, as a user presses it: to the pop-up while it is open (it takes the completion and
    // closes), then to the dialog.
    for (int i = 0; i < 10 && QApplication::activeModalWidget() == dialog; ++i) {
      QWidget* popUp = name->completer() != nullptr ? name->completer()->popup() : nullptr;
      const bool open = popUp != nullptr && popUp->isVisible();
      // The pop-up is looked up afresh each round, as the previous Enter may have closed it. Ten
      // rounds of 50 ms give the dialog about half a second to accept the name.
      QTest::keyClick(open ? popUp : static_cast<QWidget*>(name), Qt::Key_Return);
      QTest::qWait(50);
    }
    if (QApplication::activeModalWidget() == dialog) {
      dialog->reject();  // a failure, never a hang
      return;
    }
    // The dialog is no longer the active modal one here, but the click handler that opened it has
    // not yet resumed.
    if (afterChoosing) afterChoosing();
  });
  // Must run before the click, which holds this function until the dialog ends; the dialog's own
  // event loop delivers the timeouts.
  answer.start();
  QTest::mouseClick(window.tbtnOpen, Qt::LeftButton);
  return answered;
}

}  // namespace windowtest
