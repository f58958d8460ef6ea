// brevanto-cli cut: cuts a time range out of an MP3 file without re-encoding, as the window's Cut
// command does.

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>

#include "CliCommand.h"
#include "PlayerReady.h"
#include "TFileStream.h"
#include "TWorkerPool.h"
#include "UnitMp3DataUtil.h"

namespace {

// What lies before the range is walked in slices on up to four pool threads beside this one, in
// small reads, where the process may use four CPUs or more; with fewer, in blocks on this thread.
// A process that ends within milliseconds gains nothing from more threads or larger blocks, whose
// start and fresh memory cost it more than they save.
TWalkOptions CutWalk() {
  const unsigned workers = TWorkerPool::ScalingWorkers();
  TWalkOptions options =
      workers >= 3 ? TWalkOptions::OnThreads(std::min(workers, 4u)) : TWalkOptions::InBlocks();
  options.BlockBytes = 128 << 10;
  return options;
}

// Leading blanks and a plus sign have always been taken here (scripts may pass "+500").
std::int32_t ParseMs(const std::string& option, const std::string& text) {
  std::size_t from = text.find_first_not_of(" \t\n\v\f\r");
  if (from != std::string::npos && text[from] == '+' && from + 1 < text.size() && text[from + 1] != '-')
    ++from;
  const std::string digits = from == std::string::npos ? text : text.substr(from);
  return static_cast<std::int32_t>(cli::ParseIntegerOption(
      digits, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
      option + " needs a whole number of milliseconds, not '" + text + "'"));
}

// The piece's name for its title: DEST's file name without its folder and ".mp3" (in any case).
std::string PieceTitle(const std::string& dest) {
  std::string name = dest.substr(dest.find_last_of('/') + 1);
  if (name.size() > 4 && strncasecmp(name.c_str() + name.size() - 4, ".mp3", 4) == 0)
    name.resize(name.size() - 4);
  return name;
}

int RunCut(const cli::Args& args) {
  bool haveStart = false, haveLength = false, playerReady = false;
  std::int32_t startMs = 0, lengthMs = 0;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--start-ms" || a == "--length-ms") {
      if (i + 1 >= args.size()) throw cli::UsageError(a + " needs a value");
      (a == "--start-ms" ? startMs : lengthMs) = ParseMs(a, args[++i]);
      (a == "--start-ms" ? haveStart : haveLength) = true;
    } else if (a == "--player-ready") {
      playerReady = true;
    } else if (a.size() > 1 && a[0] == '-' && a != "--") {
      throw cli::UsageError("unknown option '" + a + "'");
    } else {
      if (a == "--") {
        files.insert(files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
        break;
      }
      files.push_back(a);
    }
  }
  if (!haveStart || !haveLength) throw cli::UsageError("--start-ms and --length-ms are required");
  if (files.size() != 2) throw cli::UsageError("expected SRC and DEST");

  TFileStream source(files[0], TFileStream::fmOpenRead);
  // A script is told when the range holds nothing, rather than handed an empty piece.
  if (!playerReady) {
    RedAz3Segment(lengthMs, startMs, source, files[1], TEmptyRange::Refuse, CutWalk());
    return 0;
  }
  const TPlayerReadyOutcome outcome = RedAz3PlayerReadySegment(
      lengthMs, startMs, source, files[1], TPieceTags{PieceTitle(files[1])}, TEmptyRange::Refuse, CutWalk());
  if (!outcome.Note.empty()) std::cerr << "brevanto-cli cut: " << files[1] << ": " << outcome.Note << "\n";
  return 0;
}

}  // namespace

BREVANTO_CLI_COMMAND("cut", "cut --start-ms S --length-ms L [--player-ready] SRC DEST",
                     "copy the MPEG audio frames starting in [S, S+L) ms of SRC into DEST, losslessly; "
                     "with --player-ready DEST plays exactly [S, S+L) from its first sample (a clean "
                     "start, an Info/Xing frame with the exact length) and carries SRC's tags, titled "
                     "after DEST",
                     RunCut, {"--start-ms", "--length-ms"});
