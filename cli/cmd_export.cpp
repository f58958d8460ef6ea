// brevanto-cli export: a time range of an audio file decoded into a WAV file, as the media object
// exports a sentence or an A-B range.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "TMemoryStream.h"
#include "WavExport.h"

namespace {

// Writes Bytes to a new file beside FileName and renames it over FileName, so that FileName holds
// either what it held or all of Bytes. Stands in for the stream library's atomic write.
void WriteFileAtomically(const std::string& FileName, const std::vector<std::uint8_t>& Bytes) {
  const std::size_t slash = FileName.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : FileName.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
  std::string temp = dir + "." + base + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw std::runtime_error("cannot create " + FileName + ": " + std::strerror(errno));
  const auto fail = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw std::runtime_error("cannot write " + FileName + ": " + std::strerror(err));
  };
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, 0666 & ~mask) != 0) fail(errno);
  for (std::size_t done = 0; done < Bytes.size();) {
    const ssize_t n = ::write(fd, Bytes.data() + done, Bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) fail(errno);
  if (::close(fd) != 0) {
    ::unlink(temp.c_str());
    throw std::runtime_error("cannot write " + FileName + ": " + std::strerror(errno));
  }
  if (::rename(temp.c_str(), FileName.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw std::runtime_error("cannot create " + FileName + ": " + std::strerror(err));
  }
}

std::int32_t MsValue(const std::string& option, const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const long long ms = std::strtoll(text.c_str(), &end, 10);
  if (!text.empty() && *end == '\0' && errno == 0 && ms >= INT32_MIN && ms <= INT32_MAX)
    return static_cast<std::int32_t>(ms);
  throw cli::UsageError(option + " needs a whole number of milliseconds, not '" + text + "'");
}

int RunExport(const cli::Args& args) {
  std::int32_t range[2] = {0, 0};
  bool given[2] = {false, false};
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const int which = args[i] == "--start-ms" ? 0 : args[i] == "--end-ms" ? 1 : -1;
    if (which >= 0) {
      if (i + 1 == args.size()) throw cli::UsageError(args[i] + " needs a value");
      range[which] = MsValue(args[i], args[i + 1]);
      given[which] = true;
      ++i;
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      throw cli::UsageError("unknown option '" + args[i] + "'");
    } else {
      files.push_back(args[i]);
    }
  }
  if (!given[0] || !given[1]) throw cli::UsageError("--start-ms and --end-ms are required");
  if (files.size() != 2) throw cli::UsageError("expected SRC and OUT.wav");

  TMemoryStream source;
  source.LoadFromFile(files[0]);
  const auto wav = DecodeToWav(&source, range[0], range[1]);
  WriteFileAtomically(files[1], wav->Bytes());
  return 0;
}

}  // namespace

BREVANTO_CLI_COMMAND("export", "export --start-ms S --end-ms E SRC OUT.wav",
                     "decode [S, E] ms of SRC (in whole 10000-byte reads) into a 16-bit PCM WAV file",
                     RunExport);
