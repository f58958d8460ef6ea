#pragma once
// Subcommands of brevanto-cli. Each lives in its own cmd_*.cpp and registers itself with
// BREVANTO_CLI_COMMAND, so adding one touches no other file.
//
// Every command answers --help (its usage and summary) and takes --option=VALUE for each of its
// valueOptions; both are handled before it runs, so it sees only --option VALUE.
//
// A command returns its exit status. It throws UsageError for a wrong command line (exit 2, with
// the usage text) and any other std::exception for a failure (exit 1, the message on one line,
// with the file and the system's reason of a stream error). Output that cannot be written to
// standard output is a failure too, whatever the command returned.

#include <charconv>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

using Args = std::vector<std::string>;  // the arguments after the subcommand's name

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The value of an integer option: decimal digits, with a minus sign in front only where Min is
// negative, nothing else, and within [Min, Max]. \throws UsageError(Message) for anything else
inline std::int64_t ParseIntegerOption(const std::string& Text, std::int64_t Min, std::int64_t Max,
                                       const std::string& Message) {
  std::int64_t value = 0;
  const char* end = Text.data() + Text.size();
  const auto [stop, ec] = std::from_chars(Text.data(), end, value);
  if (Text.empty() || ec != std::errc() || stop != end || (Min >= 0 && Text[0] == '-') || value < Min ||
      value > Max) {
    throw UsageError(Message);
  }
  return value;
}

struct Command {
  std::string name;
  std::string usage;    // "cut --start-ms S --length-ms L SRC DEST"
  std::string summary;  // one line for --help
  std::function<int(const Args&)> run;
  // The options that take a value; each may also be given as --option=VALUE.
  std::vector<std::string> valueOptions = {};
};

std::vector<Command>& Commands();

// Writes out what waits for standard output. Every command's output is checked so once it returns;
// a command that must know before it goes on calls it itself.
// \throws EWriteError naming standard output and the system's reason
void FlushStandardOutput();

// Control characters of a text bound for the terminal (a file name, an argument) written as
// escapes, as `ls -b` writes them.
std::string EscapeControls(const std::string& Text);

struct Registrar {
  explicit Registrar(Command command) { Commands().push_back(std::move(command)); }
};

}  // namespace cli

#define BREVANTO_CLI_CONCAT2(a, b) a##b
#define BREVANTO_CLI_CONCAT(a, b) BREVANTO_CLI_CONCAT2(a, b)
#define BREVANTO_CLI_COMMAND(...) \
  static const ::cli::Registrar BREVANTO_CLI_CONCAT(cliRegistrar_, __LINE__)(::cli::Command{__VA_ARGS__})
