#pragma once
// The one family of stream and file errors, thrown by every library that reads or writes bytes,
// so that a single catch of EStreamError meets them all. The messages are fixed English texts
// that a caller may show as they are.

#include <stdexcept>
#include <string>

struct EStreamError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct EReadError : EStreamError {
  EReadError() : EStreamError("Stream read error") {}
};
struct EWriteError : EStreamError {
  EWriteError() : EStreamError("Stream write error") {}
  // For a writer that names what it failed to write.
  explicit EWriteError(const std::string& Message) : EStreamError(Message) {}
};
struct EFOpenError : EStreamError {  // "Cannot open file "<name>". <reason>"
  EFOpenError(const std::string& FileName, const std::string& Reason)
      : EStreamError("Cannot open file \"" + FileName + "\". " + Reason) {}
};
struct EFCreateError : EStreamError {  // "Cannot create file "<name>". <reason>"
  EFCreateError(const std::string& FileName, const std::string& Reason)
      : EStreamError("Cannot create file \"" + FileName + "\". " + Reason) {}
};
