/*
 * Gives tests their files, environment and child processes. The fixture helpers resolve a name
 * under TEST_DATA_DIR and go through ReadAll, while ScratchDir and ScopedEnv undo their changes on
 * destruction. RunCli builds one shell command, sends its streams to files in a scratch folder of
 * its own, and reads them back after the program ends. AsNobody instead forks the test process
 * itself and brings a string back through a pipe. Failures to read or write a file surface as
 * exceptions.
 */
#include "TestSupport.h"

#include <grp.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

std::string DataPath(const std::string& name) { return std::string(TEST_DATA_DIR) + "/" + name; }

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes = ReadAll(path.string());
  return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  WriteAll(path.string(), std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> ReadFixture(const std::string& name) { return ReadAll(DataPath(name)); }

std::vector<std::string> MpegFixtureNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(TEST_DATA_DIR)) {
    const std::string name = entry.path().filename().string();
    // The length test also passes over a file named just ".mp3", which has no stem.
    for (const char* ext : {".mp3", ".mp2", ".mp1"})
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ext) == 0) names.push_back(name);
  }
  // Directory iteration has no specified order, so sorting keeps the test order stable.
  std::sort(names.begin(), names.end());
  return names;
}

void CopyFixture(const std::string& fixture, const std::string& to) {
  std::filesystem::create_directories(std::filesystem::path(to).parent_path());
  std::filesystem::copy_file(DataPath(fixture), to, std::filesystem::copy_options::overwrite_existing);
}

std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  // The product alone would repeat every 256 bytes; the quotient shifts the sequence by one every
  // 4093. Byte 0 is 0, byte 1 is 131 and byte 2 is 262 & 0xFF = 6, while byte 4096 is 0 + 1 = 1
  // rather than 0 again.
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>((i * 131 + i / 4093) & 0xFF);
  return bytes;
}

void PlayIntoTheQuietSink() {
  // libpulse connects a stream that names no sink to $PULSE_SINK where it is set.
  const char* quiet = std::getenv("BREVANTO_PULSE_QUIET_SINK");
  // An empty value counts as unset and leaves PULSE_SINK as it was.
  if (quiet != nullptr && *quiet != '\0') ::setenv("PULSE_SINK", quiet, 1);
}

void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

ScratchDir::ScratchDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "brevanto-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so templ holds the real folder name afterwards.
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // A test may have taken away the folder's own permissions, which would stop the removal. Both
  // calls report through ec, so a failed cleanup does not throw out of the destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> ScratchDir::Names() const { return NamesIn(path_.string()); }

std::vector<std::string> ScratchDir::NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // The old value is copied before setenv can invalidate the pointer. An empty old_ means the
  // variable was unset, which differs from set to "". Only the pointer to the name is kept, so the
  // name must outlive this object.
  if (const char* old = std::getenv(name)) old_ = old;
  value ? ::setenv(name, value, 1) : ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

std::string ShellQuote(const std::string& arg) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so each quote closes the string, adds an escaped
  // quote and reopens it: it's becomes 'it'\''s'.
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

CliResult RunCli(const std::vector<std::string>& args) { return RunCli(args, CliOptions{}); }

CliResult RunCli(const std::vector<std::string>& args, const CliOptions& options) {
  // The output goes to files rather than pipes, so a large output on one stream never blocks the
  // program while the other is read. A subshell keeps a limit set before to the program.
  const ScratchDir dir;
  // options.before goes in unquoted, as shell code, and must end its own last command, for
  // instance with a semicolon. exec then puts the program in the subshell's place, under the
  // limits just set.
  std::string command =
      "(" + options.before + " exec " + ShellQuote(options.program.empty() ? BREVANTO_CLI : options.program);
  for (const auto& a : args) command += " " + ShellQuote(a);
  const std::string outPath = options.out.empty() ? dir.Path("out") : options.out;
  command += " </dev/null >" + ShellQuote(outPath) + " 2>" + ShellQuote(dir.Path("err")) + ")";
  const int raw = std::system(command.c_str());
  CliResult result;
  result.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  // Output sent to a file of the caller's choice is not read back, so result.out stays empty then.
  const auto out = options.out.empty() ? ReadAll(dir.Path("out")) : std::vector<std::uint8_t>{};
  const auto err = ReadAll(dir.Path("err"));
  result.out.assign(out.begin(), out.end());
  result.err.assign(err.begin(), err.end());
  return result;
}

std::string AsNobody(const std::function<std::string()>& fn) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    std::string result;
    // The groups go first and the user last: once the process has given up root it may no longer
    // change its groups.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
      result = "could not drop root";
    } else {
      try {
        result = fn();
      } catch (const std::exception& e) {
        result = e.what();
      }
    }
    const ssize_t n = ::write(pipeFds[1], result.data(), result.size());
    ::_exit(n == static_cast<ssize_t>(result.size()) ? 0 : 1);
  }
  ::close(pipeFds[1]);
  std::string result;
  char buffer[256];
  // The read ends only when no write end is open, hence the parent's own is closed first. Reading
  // comes before waitpid because a child whose result overfills the pipe would otherwise block
  // while the parent waits for it.
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    result.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The text of a caught exception, or of a failed drop of root, also arrives with status 0 and is
  // returned without the prefix. The prefix marks a child that wrote too little or ended
  // abnormally.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? result : "child failed: " + result;
}

}  // namespace testsupport
