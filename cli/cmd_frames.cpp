// brevanto-cli frames: lists the items the cutter's walk meets in an MP3 file, one line each:
// offset, kind (id3, frame, info, skip), bytes, duration in ms, start time in ms; tab-separated.

#include <cstdio>
#include <string>

#include "CliCommand.h"
#include "TFileStream.h"
#include "UnitMp3DataUtil.h"

namespace {

int RunFrames(const cli::Args& args) {
  if (args.size() != 1 || (args[0].size() > 1 && args[0][0] == '-')) throw cli::UsageError("expected SRC");
  TFileStream source(args[0], TFileStream::fmOpenRead);
  RefuseFreeFormatMp3(source);
  WalkMp3Items(
      source,
      [](const TMp3Item& item) {
        std::printf("%lld\t%s\t%lld\t%.3f\t%.3f\n", static_cast<long long>(item.Offset),
                    Mp3ItemKindName(item.Kind), static_cast<long long>(item.Bytes), item.DurationMs,
                    item.StartMs);
      },
      TWalkOptions::InBlocks());
  return 0;
}

}  // namespace

BREVANTO_CLI_COMMAND(
    "frames", "frames SRC",
    "list the items of an MP3 file: offset, kind, bytes, duration ms, start ms (tab-separated)", RunFrames);
