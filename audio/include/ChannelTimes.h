#pragma once
// A channel's times in whole milliseconds and its 20 ms step, as the media object counts them on
// its playback stream and the level scan on its decoding channel.

#include <cstdint>

#include "AudioLibrary.h"

namespace AudioLib {

// Bytes of the channel's audio in ms: seconds x 1000, truncated toward zero; 0 when that is
// beyond the 32-bit range (a failed query).
std::int32_t ChannelBytesToMs(Handle Channel, std::uint64_t Bytes);
// The channel's length in ms.
std::int32_t ChannelLengthMs(Handle Channel);
// The bytes of 20 ms of the channel's audio: one level reading.
std::uint32_t ChannelStepBytes(Handle Channel);

}  // namespace AudioLib
