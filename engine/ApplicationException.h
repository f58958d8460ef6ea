#pragma once
// The one program-wide handler of failures raised inside the engine's own events (a timer tick),
// where no caller is left to catch them. The program installs its error box; tests install a
// recorder. Without a handler the message goes to standard error. Window thread.

#include <exception>
#include <functional>
#include <string>

class QObject;

using TExceptionHandler = std::function<void(QObject* Sender, std::exception_ptr Error)>;

// Installs Handler (an empty one restores the default) and returns the one it replaces.
TExceptionHandler SetApplicationExceptionHandler(TExceptionHandler Handler);
// Passes a caught failure to the installed handler. Never throws, whatever the handler does.
void HandleApplicationException(QObject* Sender, std::exception_ptr Error) noexcept;
// The message of a failure: DescribeError of a std::exception (its file and reason told too, as
// the companion tells them), else "Unknown error".
std::string ExceptionMessage(std::exception_ptr Error);
