#pragma once
// Decoding a time range of an audio file held in memory into a complete RIFF WAVE (PCM) file.

#include <cstdint>
#include <memory>

#include "TMemoryStream.h"

// A new stream, owned by the caller, holding the 44-byte header and the decoded PCM of
// [StartMs, EndMs] (whole 10000-byte reads, so up to 9999 bytes past EndMs); empty when Source is
// null. Source's position is set to 0; its bytes must not change during the call. The returned
// stream's position is not defined: set it to 0 before reading.
std::unique_ptr<TMemoryStream> DecodeToWav(TMemoryStream* Source, std::int32_t StartMs, std::int32_t EndMs);
