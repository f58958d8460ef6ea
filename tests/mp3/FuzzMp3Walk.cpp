// Walks arbitrary bytes as an MP3 file: the walk must end, step forward on every item, and cut
// exactly the frames it reports into a memory piece.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "TMemoryStream.h"
#include "UnitMp3DataUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Every item moves the walk at least four bytes forward, so it has at most size / 4 + 1 items.
  const std::int64_t maxItems = static_cast<std::int64_t>(size / 4) + 1;
  std::int64_t items = 0, frameBytes = 0, lastOffset = -1;
  {
    TMemoryStream source(data, size);
    WalkMp3Items(source, [&](const TMp3Item& item) {
      if (++items > maxItems || item.Offset <= lastOffset || item.Bytes < 1) std::abort();
      lastOffset = item.Offset;
      if (item.Kind == TMp3ItemKind::Frame && item.Offset + item.Bytes <= static_cast<std::int64_t>(size))
        frameBytes += item.Bytes;
    });
  }

  // The whole range: every frame the walk reports, unless one is cut short by the end.
  TMemoryStream source(data, size);
  TMemoryStream piece;
  bool cutShort = false;
  try {
    RedAz3SegmentToStream(2147483647, 0, source, piece);
  } catch (const EReadError&) {
    cutShort = true;
  }
  if (!cutShort && piece.Size() != frameBytes) std::abort();

  // A range taken from the first bytes, walked over the same data.
  if (size >= 8) {
    std::int32_t start = 0, length = 0;
    std::memcpy(&start, data, 4);
    std::memcpy(&length, data + 4, 4);
    TMemoryStream again(data, size);
    TMemoryStream part;
    try {
      RedAz3SegmentToStream(length % 100000, start % 100000, again, part);
    } catch (const EReadError&) {
    }
    if (part.Size() > piece.Size()) std::abort();  // a part of the whole range
  }
  return 0;
}
