// Walks arbitrary bytes as an MP3 file: the walk must end, step forward on every item, and cut
// exactly the frames it reports into a memory piece; and the skip in blocks must stop where the
// walk's items say, with the same time.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Mp3Walk.h"
#include "TMemoryStream.h"
#include "UnitMp3DataUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Every item moves the walk at least a byte forward, so it has at most size items.
  const std::int64_t maxItems = static_cast<std::int64_t>(size);
  std::int64_t items = 0, frameBytes = 0, lastOffset = -1;
  std::vector<TMp3Item> walked;
  {
    TMemoryStream source(data, size);
    WalkMp3Items(source, [&](const TMp3Item& item) {
      if (++items > maxItems || item.Offset <= lastOffset || item.Bytes < 1) std::abort();
      lastOffset = item.Offset;
      walked.push_back(item);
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
    // Within the second or two a small input holds, so that ranges inside the audio are common.
    start = static_cast<std::int32_t>(static_cast<std::uint32_t>(start) % 2000u);
    length %= 2000;
    bool partCutShort = false;
    try {
      RedAz3SegmentToStream(length, start, again, part);
    } catch (const EReadError&) {
      partCutShort = true;
    }
    if (part.Size() > piece.Size()) std::abort();  // a part of the whole range
    // Exactly the reported frames that start in the range: the cut skips what lies before it by
    // its own path, which must take the same steps and add up the same times.
    const double endMs = static_cast<double>(std::int64_t{start} + length);
    std::int64_t expected = 0;
    for (const TMp3Item& item : walked)
      if (item.Kind == TMp3ItemKind::Frame && start <= item.StartMs && item.StartMs < endMs)
        expected += item.Bytes;
    if (!partCutShort && part.Size() != expected) std::abort();

    // The threaded skip in blocks of a size from the input, its slices on this thread alone, so
    // that its joins with each slice's own walk happen at every kind of place.
    TWalkOptions options = TWalkOptions::OnThreads(0);
    options.BlockBytes = 1 + data[0] % 97;
    options.QuietBytes = static_cast<std::size_t>(data[1] % 5) * 999;
    const double stopMs = std::min<double>(start, endMs);
    const std::int64_t limit = static_cast<std::int64_t>(size) - 39;
    TWalkPoint want{0, 0};
    for (const TMp3Item& item : walked) {
      if (item.Offset >= limit || !(item.StartMs < stopMs)) {
        want = {item.Offset, item.StartMs};
        break;
      }
      want = {item.Offset + item.Bytes, item.StartMs + item.DurationMs};
    }
    TSkipJob skip(stopMs);
    const TWalkPoint got = WalkMp3At(again, {0, 0}, skip, options);
    if (got.Offset != want.Offset || got.ElapsedMs != want.ElapsedMs) std::abort();
  }
  return 0;
}
