#include "TApplication.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "ApplicationException.h"
#include "MessageBoxes.h"
#include "StreamErrors.h"

namespace {

QtMessageHandler previousHandler = nullptr;

// While the platform plugin starts, Qt ends a failed start with a fatal message that advises
// reinstalling; a missing or unreachable display is what that means for this program.
void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg && message.contains(QLatin1String("platform plugin"))) {
    std::fprintf(stderr, "%s\n", TApplication::NoDisplayMessage().toLocal8Bit().constData());
    std::fflush(stderr);
    std::_Exit(1);
  }
  // The plugin's own complaint ("could not connect to display") would only restate the line above.
  if (context.category && QLatin1String(context.category).startsWith(QLatin1String("qt.qpa")) &&
      type != QtDebugMsg) {
    return;
  }
  if (previousHandler) previousHandler(type, context, message);
}

// The C library's messages, the system's reasons of failures (strerror), in the window's
// language where the C library has that language's locale; else as the desktop chose them.
void SystemMessagesIn(bool English) {
  const char* desktop = std::setlocale(LC_MESSAGES, "");
  if (English || (desktop != nullptr && std::strncmp(desktop, "zh", 2) == 0)) return;
  for (const char* chinese : {"zh_CN.UTF-8", "zh_CN.utf8"})
    if (std::setlocale(LC_MESSAGES, chinese) != nullptr) return;
}

int& WatchPlatformStart(int& argc) {
  previousHandler = qInstallMessageHandler(StartupMessageHandler);
  return argc;
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(WatchPlatformStart(argc), argv) {
  qInstallMessageHandler(previousHandler);
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/brevanto-%1.png").arg(size), QSize(size, size));
  }
  setWindowIcon(icon);

  // Qt's Chinese texts come from Debian's qt6-translations-l10n; without it they stay English.
  qtTranslator_ = new QTranslator(this);
  if (!qtTranslator_->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                           QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete qtTranslator_;
    qtTranslator_ = nullptr;
  }
  // Built into the program, so it is there wherever the program is.
  englishTranslator_ = new QTranslator(this);
  if (!englishTranslator_->load(QStringLiteral(":/translations/brevanto_en.qm"))) {
    delete englishTranslator_;
    englishTranslator_ = nullptr;
  }
  UseLanguage(QLocale::system().language());
  // Failures raised in the engine's own events (a timer tick) get the same box.
  SetApplicationExceptionHandler([](QObject*, std::exception_ptr error) {
    ShowException(QString::fromUtf8(ExceptionMessage(error).c_str()));
  });
}

void TApplication::UseLanguage(QLocale::Language language) {
  for (QTranslator* translator : {qtTranslator_, englishTranslator_})
    if (translator) removeTranslator(translator);
  english_ = language == QLocale::English && englishTranslator_;
  QTranslator* wanted = english_ ? englishTranslator_ : qtTranslator_;
  if (wanted) installTranslator(wanted);
  SystemMessagesIn(english_);
}

bool TApplication::English() { return Instance() && Instance()->english_; }

TApplication::~TApplication() { SetApplicationExceptionHandler({}); }

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowException(QString::fromUtf8(DescribeError(e).c_str()));
  } catch (...) {
    ShowException(QStringLiteral("Unknown error"));
  }
  return false;
}

void TApplication::RunGuarded(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (const std::exception& e) {
    ShowException(QString::fromUtf8(DescribeError(e).c_str()));
  } catch (...) {
    ShowException(QStringLiteral("Unknown error"));
  }
}

void TApplication::ShowException(const QString& message) {
  // Titled as the window it speaks for, in its language; before there is one, the program's name.
  QString title = QCoreApplication::applicationName();
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == QLatin1String("frmMain")) title = widget->windowTitle();
  MessageBoxes::ShowError(QApplication::activeWindow(), title, message);
}

QString TApplication::NoDisplayMessage() {
  return QStringLiteral(
      "brevanto: no display to show the window on (DISPLAY or WAYLAND_DISPLAY is unset or cannot be "
      "reached); start it from a desktop session, or under a virtual display: xvfb-run brevanto");
}
