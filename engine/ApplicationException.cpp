/*
 * Keeps one process-wide handler behind a mutex and passes failures to it, or prints their message
 * to standard error when none is set.
 */
#include "ApplicationException.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "StreamErrors.h"

namespace {

std::mutex& HandlerMutex() {
  static std::mutex mutex;
  return mutex;
}

TExceptionHandler& CurrentHandler() {
  static TExceptionHandler handler;
  return handler;
}

}  // namespace

TExceptionHandler SetApplicationExceptionHandler(TExceptionHandler Handler) {
  std::lock_guard lock(HandlerMutex());
  return std::exchange(CurrentHandler(), std::move(Handler));
}

void HandleApplicationException(QObject* Sender, std::exception_ptr Error) noexcept {
  TExceptionHandler handler;
  {
    // Copies the handler and lets go of the lock before the call, so a handler that installs
    // another one does not deadlock on this non-recursive mutex.
    std::lock_guard lock(HandlerMutex());
    handler = CurrentHandler();
  }
  try {
    if (handler) {
      handler(Sender, Error);
      return;
    }
    std::fprintf(stderr, "%s\n", ExceptionMessage(Error).c_str());
  } catch (...) {
    // A failing handler has nowhere left to report to; the event loop must run on.
  }
}

std::string ExceptionMessage(std::exception_ptr Error) {
  try {
    // A null pointer must not be rethrown; it falls through to the fixed text.
    if (Error) std::rethrow_exception(Error);
  } catch (const std::exception& e) {
    return DescribeError(e);
  } catch (...) {
  }
  return "Unknown error";
}
