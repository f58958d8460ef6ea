#pragma once
// One step of the frame walk over bytes held in memory: what item starts there and how far it
// reaches. Shared by the walker and the skip on several threads, which must step alike to the
// byte. Internal to brevanto_mp3; any thread.

#include <cstdint>

#include "TMp3FrameHeader.h"
#include "TMp3Item.h"

namespace mp3step {

inline bool IsId3(const std::uint8_t* b) {
  return b[0] == 'I' && b[1] == 'D' && b[2] == '3';
}

// The tag's size after its 10-byte header, 7 bits a byte; a footer (ID3v2.4) is not included.
inline std::int64_t Id3Size(const std::uint8_t s[4]) {
  return (std::int64_t{s[0] & 0x7F} << 21) | (std::int64_t{s[1] & 0x7F} << 14) |
         (std::int64_t{s[2] & 0x7F} << 7) | std::int64_t{s[3] & 0x7F};
}

// TMp3FrameHeader::Decode, faster for the long runs of frames that share a header but for the
// padding bit.
bool DecodeHeader(const std::uint8_t b[4], TMp3FrameHeader& Header);

// The item whose first TMp3FrameHeader::kInfoProbeBytes bytes lie at p: its kind, its bytes (at
// least 4) and, for an audio frame, its duration (0 for anything else).
double StepInView(const std::uint8_t* p, TMp3ItemKind& Kind, std::int64_t& Bytes);

}  // namespace mp3step
