#pragma once
// The items the frame walker meets, as it reports them. Plain values; any thread.

#include <cstdint>
#include <vector>

enum class TMp3ItemKind { Id3, Frame, Info, Skip };

// One item met by the walker.
struct TMp3Item {
  std::int64_t Offset = 0;  // of its first byte in the stream
  TMp3ItemKind Kind = TMp3ItemKind::Skip;
  std::int64_t Bytes = 0;  // stepped over; a frame lies whole inside the stream's stated size
  double DurationMs = 0;   // audio frames only
  double StartMs = 0;      // the sum of the durations of the audio frames before it
};

// Bytes of the source that go into a piece as they are.
struct TMp3Extent {
  std::int64_t Offset = 0;
  std::int64_t Bytes = 0;
};

// Adds the Bytes at Offset to Extents, joined to the last extent when they follow it.
inline void AppendExtent(std::vector<TMp3Extent>& Extents, std::int64_t Offset, std::int64_t Bytes) {
  if (!Extents.empty() && Extents.back().Offset + Extents.back().Bytes == Offset) {
    Extents.back().Bytes += Bytes;
  } else {
    Extents.push_back({Offset, Bytes});
  }
}

const char* Mp3ItemKindName(TMp3ItemKind Kind);  // "id3", "frame", "info", "skip"
