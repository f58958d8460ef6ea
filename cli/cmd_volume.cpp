// brevanto-cli volume: the master volume of the desktop's sound server, read or set as the media
// object's GetVolume and SetVolume do.

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>

#include "CliCommand.h"
#include "DefaultSink.h"
#include "TAUDIODevice.h"

namespace {

// The media object reads 0 and changes nothing without a line to work on; the command must not
// report that as a volume read or set.
void RequireDefaultSink() {
  const auto connection = AudioLib::SinkConnection::Connect();
  if (!connection) throw std::runtime_error("no sound server answers");
  if (!connection->DefaultSink()) throw std::runtime_error("the sound server has no default sink");
}

int RunVolume(const cli::Args& args) {
  if (args.size() > 1) throw cli::UsageError("expected at most one LEVEL");
  if (args.empty()) {
    RequireDefaultSink();
    // The shortest text that reads back as the same float.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, GetMasterVolume());
    std::cout << std::string(text, result.ptr) << '\n';
    return std::cout.good() ? 0 : 1;
  }
  const std::string& text = args[0];
  errno = 0;
  char* end = nullptr;
  const float level = std::strtof(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno != 0)
    throw cli::UsageError("LEVEL must be a number from 0 to 1, not '" + text + "'");
  RequireDefaultSink();
  SetMasterVolume(level);  // levels outside 0..1 change nothing
  return 0;
}

}  // namespace

BREVANTO_CLI_COMMAND("volume", "volume [LEVEL]",
                     "print the master volume (0..1), or set it to LEVEL; levels outside 0..1 are ignored",
                     RunVolume);
