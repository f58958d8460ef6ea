// brevanto-cli scan: the level scan the media object runs on a file without lyrics, on its own
// (no sound server): one found sentence start in ms per line, or an LRC file of them.

#include <sys/mman.h>
#include <unistd.h>

#include <signal.h>
#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "AtomicFile.h"
#include "AudioHandle.h"
#include "AudioLibrary.h"
#include "ChannelTimes.h"
#include "CliCommand.h"
#include "CliScan.h"
#include "SentenceLrc.h"
#include "TFileStream.h"
#include "TMemoryStream.h"
#include "TScanThread.h"

namespace {

// A file cut short while it is mapped takes its pages away, and a reading of them raises SIGBUS:
// said as an error rather than a crash.
void OnMappedFileGone(int) {
  constexpr char kMessage[] = "brevanto-cli: the file was changed while it was scanned\n";
  [[maybe_unused]] const ssize_t written = ::write(2, kMessage, sizeof kMessage - 1);
  ::_exit(1);
}

// The file's bytes, mapped read-only where it can be: copying a long file into memory first would
// take as long as a good part of the decoding, on one core while the others wait. The file stream
// takes regular files only; an empty one, or one on a file system that refuses the mapping, is
// read whole as before.
class TScanSource {
 public:
  explicit TScanSource(const std::string& Path) {
    const TFileStream file(Path, TFileStream::fmOpenRead);
    // Every page is read, and held, by the end: refused as a load would be.
    RequireRoomToLoad(Path, file.Size());
    const auto size = static_cast<std::size_t>(file.Size());
    void* at = size > 0 ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.Handle(), 0) : MAP_FAILED;
    if (at != MAP_FAILED) {
      mapped_ = static_cast<const std::uint8_t*>(at);
      size_ = size;
      struct sigaction action {};
      action.sa_handler = OnMappedFileGone;
      sigemptyset(&action.sa_mask);
      ::sigaction(SIGBUS, &action, &previous_);
      return;
    }
    copy_.LoadFromFile(Path);
  }
  ~TScanSource() {
    if (mapped_ == nullptr) return;
    ::munmap(const_cast<std::uint8_t*>(mapped_), size_);
    ::sigaction(SIGBUS, &previous_, nullptr);
  }
  TScanSource(const TScanSource&) = delete;
  TScanSource& operator=(const TScanSource&) = delete;

  const std::uint8_t* Data() const { return mapped_ != nullptr ? mapped_ : copy_.Bytes().data(); }
  std::size_t Size() const { return mapped_ != nullptr ? size_ : copy_.Bytes().size(); }

 private:
  const std::uint8_t* mapped_ = nullptr;
  std::size_t size_ = 0;
  struct sigaction previous_ {};
  TMemoryStream copy_;
};

}  // namespace

std::vector<std::int32_t> cli::ScanSentenceStarts(const std::string& Path) {
  const TScanSource data(Path);

  // Length and step measured on the decoding stream, as the media object measures its playback
  // stream of the same bytes. A file that does not decode gives a 0 handle and finds nothing.
  const TAudioHandle channel(CreateScanChannel(data.Data(), data.Size()));
  const std::int32_t lengthMs = AudioLib::ChannelLengthMs(channel.Get());
  const std::uint32_t stepBytes = AudioLib::ChannelStepBytes(channel.Get());
  try {
    return ChooseSentenceStarts(MeasurePauseOnsets(channel.Get(), lengthMs, stepBytes));
  } catch (const std::exception&) {
    return {};  // the scan swallows its failures and leaves no items
  }
}

namespace {

int RunScan(const cli::Args& args) {
  std::string lrc;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--lrc") {
      if (i + 1 >= args.size()) throw cli::UsageError("--lrc needs a value");
      lrc = args[++i];
    } else if (args[i] == "--") {
      files.insert(files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      throw cli::UsageError("unknown option '" + args[i] + "'");
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 1) throw cli::UsageError("expected one SRC");
  const std::vector<std::int32_t> starts = cli::ScanSentenceStarts(files[0]);
  if (lrc.empty()) {
    for (const std::int32_t start : starts) std::cout << start << '\n';
    return std::cout.good() ? 0 : 1;
  }
  // An LRC without a line would read as no lyrics, and the window would scan again anyway.
  if (starts.empty()) throw std::runtime_error("no sentence found in " + files[0]);
  const std::string text = SentenceLrcText(SentenceItems(starts));
  const TFileStream source(files[0], TFileStream::fmOpenRead, 0, 0);  // never written over
  WriteFileAtomically(
      lrc, [&](TStream& out) { out.Write(text.data(), text.size()); }, &source);
  return 0;
}

}  // namespace

BREVANTO_CLI_COMMAND("scan", "scan [--lrc OUT.lrc] SRC",
                     "the sentence starts that the level scan finds in SRC, one StartMs per line; with "
                     "--lrc, written instead as OUT.lrc (whole or not at all), one line per sentence with "
                     "its time tag and an empty text to fill in; exit 1 when none is found then",
                     RunScan, {"--lrc"});
