// brevanto-cli scan: the level scan the media object runs on a file without lyrics, on its own
// (no sound server): one found sentence start in ms per line, or an LRC file of them.

#include <iostream>
#include <stdexcept>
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

std::vector<std::int32_t> cli::ScanSentenceStarts(const std::string& Path) {
  TMemoryStream data;
  data.LoadFromFile(Path);

  // Length and step measured on the decoding stream, as the media object measures its playback
  // stream of the same bytes. A file that does not decode gives a 0 handle and finds nothing.
  const TAudioHandle channel(CreateScanChannel(data));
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
