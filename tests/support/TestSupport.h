#pragma once
// Helpers shared by the tests of every folder: fixture paths, whole-file reads and writes, a
// byte pattern, a scratch folder, an environment variable set for a scope, and brevanto-cli run
// as a separate program.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

std::string DataPath(const std::string& name);
std::vector<std::uint8_t> ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes);
// The same for a text, byte for byte.
std::string ReadText(const std::filesystem::path& path);
void WriteText(const std::filesystem::path& path, const std::string& text);
// The bytes of a fixture of tests/data.
std::vector<std::uint8_t> ReadFixture(const std::string& name);
// The names of the MPEG audio fixtures of tests/data (.mp3, .mp2, .mp1), sorted.
std::vector<std::string> MpegFixtureNames();
// Copies a fixture of tests/data to the path, making its folders and replacing a file there.
void CopyFixture(const std::string& fixture, const std::string& to);
// n bytes without short repeats, so a read from the wrong place never matches by chance.
std::vector<std::uint8_t> Pattern(std::size_t n);
// Sends what this process plays to the test server's quiet sink ($BREVANTO_PULSE_QUIET_SINK),
// which nobody records, rather than to the shared sink that the playback tests record. Does
// nothing without that server. Call it before the sound server is first connected.
void PlayIntoTheQuietSink();

// A fresh folder removed with everything in it at the end of the scope.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string Path(const std::string& name) const { return (path_ / name).string(); }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  std::vector<std::string> Names() const;  // sorted, hidden files included
  static std::vector<std::string> NamesIn(const std::string& folder);
  const std::filesystem::path& Dir() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets an environment variable for one scope (nullptr unsets it) and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// One run of brevanto-cli: its exit status (-1 when it did not exit normally) and what it printed.
struct CliResult {
  int status = -1;
  std::string out;
  std::string err;
};
// Runs brevanto-cli with the arguments, each passed as it is (quoted for the shell).
CliResult RunCli(const std::vector<std::string>& args);
struct CliOptions {
  std::string before;        // shell commands run first in the same shell, such as "ulimit -f 8;"
  std::string out;           // a file standard output goes to instead (such as /dev/full); empty: kept
  std::string program = {};  // run instead of brevanto-cli, such as the engine program; empty: brevanto-cli
};
CliResult RunCli(const std::vector<std::string>& args, const CliOptions& options);
// An argument quoted for the shell.
std::string ShellQuote(const std::string& arg);

inline constexpr uid_t kNobody = 65534;
// Runs fn in a child process as an unprivileged user (root ignores file permissions) and gives
// back its result, or the message of what it threw.
std::string AsNobody(const std::function<std::string()>& fn);

}  // namespace testsupport
