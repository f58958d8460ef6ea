// brevanto-cli info: the length and format of a file as the audio layer decodes it. A plain Layer
// III file's come from its frame headers, as fast as the file reads; the decoder's scan would take
// several times as long to count the same frames.

#include <cstdint>
#include <iostream>
#include <optional>

#include "CliCommand.h"
#include "CliInfo.h"
#include "Mp3ExactLength.h"
#include "TFileStream.h"
#include "TWorkerPool.h"

namespace cli {

void PrintInfo(std::uint64_t LengthBytes, double Seconds, std::uint32_t Frequency, std::uint32_t Channels) {
  std::cout << "length_bytes=" << LengthBytes << "\n"
            << "length_ms=" << static_cast<std::int64_t>(Seconds * 1000) << "\n"
            << "frequency=" << Frequency << "\n"
            << "channels=" << Channels << "\n";
}

}  // namespace cli

namespace {

int RunInfo(const cli::Args& args) {
  if (args.size() != 1) throw cli::UsageError("expected one SRC");
  std::optional<TMp3ExactLength> exact;
  {
    // A file stream takes regular files only: /dev/zero or a FIFO would be read for ever.
    const TFileStream source(args[0], TFileStream::fmOpenRead, 0, 0);
    // Walked in slices on the cores the process may use: reading out of the page cache is most
    // of the time this takes.
    exact = FindExactMp3Length(source, TWorkerPool::ScalingWorkers() + 1);
  }
  if (!exact) return cli::DecodedInfo(args[0]);
  // The decoder's 16-bit samples, and its sum for the seconds.
  const std::uint64_t bytes = exact->Samples * static_cast<std::uint64_t>(exact->Channels) * 2;
  const auto bytesPerSecond = static_cast<std::uint64_t>(exact->SampleRateHz) * exact->Channels * 2;
  cli::PrintInfo(
      bytes, static_cast<double>(static_cast<std::int64_t>(bytes)) / static_cast<double>(bytesPerSecond),
      static_cast<std::uint32_t>(exact->SampleRateHz), static_cast<std::uint32_t>(exact->Channels));
  return 0;
}

}  // namespace

BREVANTO_CLI_COMMAND("info", "info SRC",
                     "length_bytes=, length_ms=, frequency=, channels= of SRC as the audio layer decodes it",
                     RunInfo);
