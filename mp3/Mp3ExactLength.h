#pragma once
// The decoded length of a plain Layer III file, found from its frame headers alone: a decoder
// that counts every frame (and drops a leading info frame) gives frames x samples per frame, so
// a file whose frames follow one another unbroken, all of one format, needs no decoding scan to
// know it. Plain C++; any thread.

#include <cstdint>
#include <optional>

#include "TStream.h"

struct TMp3ExactLength {
  std::uint64_t Samples = 0;  // per channel, of every audio frame
  int SampleRateHz = 0;
  int Channels = 0;  // 1 or 2, as the frames are decoded
};

// Source (read with ReadAt) holds, from its first byte: an optional ID3v2 tag, then Layer III
// frames without CRC, each starting where the one before ends and sharing its version, sample
// rate and channel mode, the first of them perhaps an info frame (Xing, Info, VBRI), and then
// nothing or an ID3v1 tag. Anything else (other layers, free format, a CRC, garbage, a frame cut
// short, another tag, a change of format) gives nullopt: the caller measures such a file by
// decoding it, as the header walk cannot be sure what the decoder makes of it.
// \throws EReadError when a read fails
// Threads: threads that walk slices of a long file at once, each a slice of at least MinSliceBytes
// (below 4 MiB a thread costs more than it saves), while the calling one waits; with one slice the
// calling thread walks it. The answer is the same for any number.
std::optional<TMp3ExactLength> FindExactMp3Length(const TStream& Source, unsigned Threads = 1,
                                                  std::int64_t MinSliceBytes = 4 << 20);
