// brevanto-cli scan: the level scan the media object runs on a file without lyrics, on its own
// (no sound server): one found sentence start in ms per line.

#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "AudioHandle.h"
#include "AudioLibrary.h"
#include "ChannelTimes.h"
#include "CliCommand.h"
#include "TMemoryStream.h"
#include "TScanThread.h"

namespace {

int RunScan(const cli::Args& args) {
  if (args.size() != 1) throw cli::UsageError("expected one SRC");
  TMemoryStream data;
  data.LoadFromFile(args[0]);

  // Length and step measured on the decoding stream, as the media object measures its playback
  // stream of the same bytes. A file that does not decode gives a 0 handle and finds nothing.
  const TAudioHandle channel(CreateScanChannel(data));
  const std::int32_t lengthMs = AudioLib::ChannelLengthMs(channel.Get());
  const std::uint32_t stepBytes = AudioLib::ChannelStepBytes(channel.Get());
  std::vector<std::int32_t> starts;
  try {
    starts = ChooseSentenceStarts(MeasurePauseOnsets(channel.Get(), lengthMs, stepBytes));
  } catch (const std::exception&) {
    // The scan swallows its failures and leaves no items.
  }
  for (const std::int32_t start : starts) std::cout << start << '\n';
  return std::cout.good() ? 0 : 1;
}

}  // namespace

BREVANTO_CLI_COMMAND("scan", "scan SRC",
                     "the sentence starts that the level scan finds in SRC, one StartMs per line", RunScan);
