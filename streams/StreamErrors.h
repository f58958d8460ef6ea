#pragma once
// The one family of stream and file errors, thrown by every library that reads or writes bytes,
// so that a single catch of EStreamError meets them all. The messages are fixed English texts
// that a caller may show as they are; the file and the system's reason, where the thrower knew
// them, travel beside the message for a caller that shows more (the companion does).

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

struct EStreamError : std::runtime_error {
  using std::runtime_error::runtime_error;
  EStreamError(const std::string& Message, std::string FileName, std::string Reason)
      : std::runtime_error(Message), fileName_(std::move(FileName)), reason_(std::move(Reason)) {}
  // Empty when the thrower did not know them.
  const std::string& FileName() const noexcept { return fileName_; }
  const std::string& Reason() const noexcept { return reason_; }

 private:
  std::string fileName_;
  std::string reason_;
};
// A failure told on one line with what its thrower knew: the message, then the file and the
// system's reason where there are any ("Stream read error: song.mp3: The data ends before the
// bytes to copy"). Both programs tell failures so.
inline std::string DescribeError(const std::exception& Error) {
  std::string message = Error.what();
  if (const auto* stream = dynamic_cast<const EStreamError*>(&Error)) {
    if (!stream->FileName().empty()) message += ": " + stream->FileName();
    if (!stream->Reason().empty()) message += ": " + stream->Reason();
  }
  std::replace(message.begin(), message.end(), '\n', ' ');
  return message;
}

struct EReadError : EStreamError {
  EReadError() : EStreamError("Stream read error") {}
  EReadError(const std::string& FileName, const std::string& Reason)
      : EStreamError("Stream read error", FileName, Reason) {}
};
struct EWriteError : EStreamError {
  EWriteError() : EStreamError("Stream write error") {}
  // For a writer that names what it failed to write.
  explicit EWriteError(const std::string& Message) : EStreamError(Message) {}
  EWriteError(const std::string& FileName, const std::string& Reason)
      : EStreamError("Stream write error", FileName, Reason) {}
};
struct EFOpenError : EStreamError {  // "Cannot open file "<name>". <reason>"
  EFOpenError(const std::string& FileName, const std::string& Reason)
      : EStreamError("Cannot open file \"" + FileName + "\". " + Reason) {}
};
struct EFCreateError : EStreamError {  // "Cannot create file "<name>". <reason>"
  EFCreateError(const std::string& FileName, const std::string& Reason)
      : EStreamError("Cannot create file \"" + FileName + "\". " + Reason) {}
};
