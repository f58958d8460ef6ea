#pragma once
// Decoding a time range of an audio file, held in memory or read from disk, into a complete RIFF WAVE (PCM)
// file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "TMemoryStream.h"
#include "TStream.h"

// A new stream, owned by the caller, holding the 44-byte header and the decoded PCM of
// [StartMs, EndMs] (whole 10000-byte reads, so up to 9999 bytes past EndMs); empty when Source is
// null. Source's position is set to 0; its bytes must not change during the call. The returned
// stream's position is not defined: set it to 0 before reading.
// \throws EWavTooLarge before decoding when the file would exceed the 4 GiB its size fields can
//         count
std::unique_ptr<TMemoryStream> DecodeToWav(TMemoryStream* Source, std::int32_t StartMs, std::int32_t EndMs);

// The same WAV written to Out from its position as it is decoded, from the Size bytes of an audio
// file at Data (unchanged during the call): the header first with both sizes 0, filled in once the
// data is written, Out then left behind the data. Memory stays one read's worth for any length.
// With RefuseUndecodable, bytes that do not decode are refused before anything is written instead
// of giving the bare header. Returns the WAV's size in bytes.
// \throws EWavTooLarge, or EWavUndecodable, before anything is written; what Out throws
std::uint64_t WriteWav(const void* Data, std::size_t Size, std::int32_t StartMs, std::int32_t EndMs,
                       TStream& Out, bool RefuseUndecodable = false);
// The same from the audio file at Path (unchanged during the call), read in small pieces as it is
// decoded, so that nothing of it is held beyond them however long it is. A file that cannot be
// opened or read counts as undecodable.
std::uint64_t WriteWav(const std::string& Path, std::int32_t StartMs, std::int32_t EndMs, TStream& Out,
                       bool RefuseUndecodable = false);

struct EWavUndecodable : std::runtime_error {
  EWavUndecodable() : std::runtime_error("no audio the decoder opens") {}
};

struct EWavTooLarge : std::length_error {
  EWavTooLarge() : std::length_error("the WAV would exceed 4 GiB") {}
};
// Refuses DataBytes of PCM that a WAV's 32-bit size fields cannot count (RIFF's counts the
// header's last 36 bytes too). \throws EWavTooLarge
void RequireWavFits(std::uint64_t DataBytes);
