#include "TApplication.h"

#include <exception>

#include "ApplicationException.h"
#include "MessageBoxes.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // Failures raised in the engine's own events (a timer tick) get the same box.
  SetApplicationExceptionHandler([](QObject*, std::exception_ptr error) {
    ShowException(QString::fromUtf8(ExceptionMessage(error).c_str()));
  });
}

TApplication::~TApplication() { SetApplicationExceptionHandler({}); }

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowException(QString::fromUtf8(e.what()));
  } catch (...) {
    ShowException(QStringLiteral("Unknown error"));
  }
  return false;
}

void TApplication::ShowException(const QString& message) {
  MessageBoxes::ShowError(QApplication::activeWindow(), QCoreApplication::applicationName(), message);
}
