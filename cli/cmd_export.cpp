// brevanto-cli export: a time range of an audio file decoded into a WAV file, as the media object
// exports a sentence or an A-B range.

#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "AtomicFile.h"
#include "CliCommand.h"
#include "CliInfo.h"
#include "TFileStream.h"
#include "TMemoryStream.h"
#include "WavExport.h"

namespace {

constexpr auto kDropInterval = std::chrono::microseconds(200);

// The source mapped read-only, so that no copy of it is made. The decoder goes over every byte once
// to measure the file and then over the range; the pages it has been through are let go every few
// milliseconds (they stay in the page cache and come back on a touch), so the process holds a few
// megabytes of the file at any time, however long it is.
class TMappedSource {
 public:
  TMappedSource(const TFileStream& File) : size_(static_cast<std::size_t>(File.Size())) {
    if (size_ == 0) return;
    void* at = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, File.Handle(), 0);
    if (at == MAP_FAILED) throw EReadError(File.FileName(), std::strerror(errno));
    data_ = static_cast<const std::uint8_t*>(at);
    dropper_ = std::thread([this] {
      while (!done_.load(std::memory_order_relaxed)) {
        ::madvise(const_cast<std::uint8_t*>(data_), size_, MADV_DONTNEED);
        std::this_thread::sleep_for(kDropInterval);
      }
    });
  }
  ~TMappedSource() {
    done_.store(true);
    if (dropper_.joinable()) dropper_.join();
    if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
  }
  TMappedSource(const TMappedSource&) = delete;
  TMappedSource& operator=(const TMappedSource&) = delete;

  const std::uint8_t* Data() const { return data_; }
  std::size_t Size() const { return size_; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_;
  std::atomic<bool> done_{false};
  std::thread dropper_;
};

std::int32_t MsValue(const std::string& option, const std::string& text) {
  return static_cast<std::int32_t>(cli::ParseIntegerOption(
      text, INT32_MIN, INT32_MAX, option + " needs a whole number of milliseconds, not '" + text + "'"));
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
  if (range[1] < range[0])
    throw std::runtime_error("the end (" + std::to_string(range[1]) + " ms) lies before the start (" +
                             std::to_string(range[0]) + " ms)");

  // Kept open, so that an OUT that is SRC itself (however it is named) is refused.
  TFileStream file(files[0], TFileStream::fmOpenRead);
  RequireRoomToLoad(files[0], file.Size());
  const TMappedSource source(file);
  // The WAV goes to the file as it is decoded: memory stays bounded for any length.
  WriteFileAtomically(
      files[1],
      [&](TStream& out) {
        try {
          WriteWav(source.Data(), source.Size(), range[0], range[1], out, true);
        } catch (const EWavUndecodable&) {
          throw std::runtime_error("cannot decode " + files[0]);
        }
      },
      &file);
  return 0;
}

}  // namespace

BREVANTO_CLI_COMMAND("export", "export --start-ms S --end-ms E SRC OUT.wav",
                     "decode [S, E] ms of SRC (in whole 10000-byte reads) into a 16-bit PCM WAV file",
                     RunExport, {"--start-ms", "--end-ms"});
