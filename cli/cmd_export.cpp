// brevanto-cli export: a time range of an audio file decoded into a WAV file, as the media object
// exports a sentence or an A-B range.

#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

#include "AtomicFile.h"
#include "CliCommand.h"
#include "TFileStream.h"
#include "WavExport.h"

namespace {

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

  // Kept open, so that an OUT that is SRC itself (however it is named) is refused, and so that a
  // source that cannot be opened is told as such.
  TFileStream file(files[0], TFileStream::fmOpenRead);
  // The source is read in pieces and the WAV goes to the file as it is decoded: memory stays
  // bounded for any length, and no room to load the source is needed.
  WriteFileAtomically(
      files[1],
      [&](TStream& out) {
        try {
          WriteWav(files[0], range[0], range[1], out, true);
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
