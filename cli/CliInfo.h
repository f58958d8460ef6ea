#pragma once
// info in two halves: the frame headers of a plain Layer III file tell its length in both
// programs; for anything else the decoder measures it, which only brevanto-cli-engine holds.

#include <cstddef>
#include <cstdint>
#include <string>

namespace cli {

void PrintInfo(std::uint64_t LengthBytes, double Seconds, std::uint32_t Frequency, std::uint32_t Channels);

// info of Path as the decoder measures it. brevanto-cli runs brevanto-cli-engine in its place
// for it, with the same command line.
int DecodedInfo(const std::string& Path);

// Fails with "cannot decode Path" when Bytes hold no MPEG audio stream the decoder opens: the
// engine's export gives a neutral result for such bytes (an empty WAV),
// which the companion must not report as success.
void RequireMpegStream(const std::uint8_t* Bytes, std::size_t Size, const std::string& Path);

}  // namespace cli
