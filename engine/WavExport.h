#pragma once
// Decoding a time range of an audio file held in memory into a complete RIFF WAVE (PCM) file.

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "TMemoryStream.h"

// A new stream, owned by the caller, holding the 44-byte header and the decoded PCM of
// [StartMs, EndMs] (whole 10000-byte reads, so up to 9999 bytes past EndMs); empty when Source is
// null. Source's position is set to 0; its bytes must not change during the call. The returned
// stream's position is not defined: set it to 0 before reading.
// \throws EWavTooLarge before decoding when the file would exceed the 4 GiB its size fields can
//         count
std::unique_ptr<TMemoryStream> DecodeToWav(TMemoryStream* Source, std::int32_t StartMs, std::int32_t EndMs);

struct EWavTooLarge : std::length_error {
  EWavTooLarge() : std::length_error("the WAV would exceed 4 GiB") {}
};
// Refuses DataBytes of PCM that a WAV's 32-bit size fields cannot count (RIFF's counts the
// header's last 36 bytes too). \throws EWavTooLarge
void RequireWavFits(std::uint64_t DataBytes);
