#include "Mp3SkipAhead.h"

#include <algorithm>
#include <vector>

#include "Mp3ItemStep.h"
#include "TMp3FrameHeader.h"
#include "TReadAhead.h"
#include "TWorkerPool.h"

namespace {

constexpr std::int64_t kProbe = static_cast<std::int64_t>(TMp3FrameHeader::kInfoProbeBytes);

struct TFrameRecord {
  std::uint32_t Offset;  // in its block
  std::uint32_t Bytes;
  double DurationMs;
};

// The walk of one block begun at its first byte, made by the thread that read the block.
struct TBlockWalk {
  bool Whole = false;                // the stream held every byte the block should have
  std::vector<std::uint32_t> Items;  // offsets in the block of the items met, rising
  std::vector<TFrameRecord> Frames;  // the audio frames among them
  std::int64_t Exit = 0;             // offset in the stream of the first item past the block
};

// Walks the block's items that start before its end and before Limit. The block holds kProbe
// bytes past its end where the stream has them, so every such item's probe lies inside it.
void WalkBlock(const TReadAhead::TBlock& Block, std::int64_t BlockBytes, std::int64_t Size, std::int64_t Limit,
               TBlockWalk& Walk) {
  Walk.Items.clear();
  Walk.Frames.clear();
  Walk.Whole = static_cast<std::int64_t>(Block.Length) >= std::min(BlockBytes + kProbe, Size - Block.Start);
  if (!Walk.Whole) return;
  const auto* data = reinterpret_cast<const std::uint8_t*>(Block.Data);
  const std::int64_t end = std::min(Block.Start + BlockBytes, Limit);
  std::int64_t offset = Block.Start;
  while (offset < end) {
    const auto inBlock = static_cast<std::uint32_t>(offset - Block.Start);
    TMp3ItemKind kind;
    std::int64_t bytes;
    const double ms = mp3step::StepInView(data + inBlock, kind, bytes);
    Walk.Items.push_back(inBlock);
    if (kind == TMp3ItemKind::Frame) Walk.Frames.push_back({inBlock, static_cast<std::uint32_t>(bytes), ms});
    offset += bytes;
  }
  Walk.Exit = offset;
}

}  // namespace

TWalkPoint SkipItemsAhead(const TStream& Source, TWalkPoint From, double StopMs, const TSkipAheadOptions& Options) {
  const std::int64_t size = Source.Size();
  // Items from here on may have fewer than kProbe bytes left in the stream; the walker's reading
  // path takes them.
  const std::int64_t limit = size - kProbe + 1;
  if (From.Offset >= limit || !(From.ElapsedMs < StopMs)) return From;

  const auto blockBytes = static_cast<std::int64_t>(std::max<std::size_t>(Options.BlockBytes, 1));
  const std::size_t blocks =
      Options.Blocks != 0 ? Options.Blocks : std::max<std::size_t>(8, 4 * std::size_t{Options.Workers});
  std::vector<TBlockWalk> walks(std::max<std::size_t>(blocks, 2));
  TReadAhead ahead(Source, size, static_cast<std::size_t>(blockBytes), walks.size(), Options.Workers,
                   static_cast<std::size_t>(kProbe), [&](const TReadAhead::TBlock& block) {
                     WalkBlock(block, blockBytes, size, limit, walks[block.Slot]);
                   });

  std::int64_t offset = From.Offset;
  double elapsed = From.ElapsedMs;
  while (offset < limit && elapsed < StopMs) {
    const TReadAhead::TBlock block = ahead.BlockAt(offset);
    const TBlockWalk& walk = walks[block.Slot];
    if (!walk.Whole) break;
    const auto inBlock = static_cast<std::uint32_t>(offset - block.Start);
    if (std::binary_search(walk.Items.begin(), walk.Items.end(), inBlock)) {
      // On the block's walk from here to its end: its frames are ours.
      auto frame = std::lower_bound(walk.Frames.begin(), walk.Frames.end(), inBlock,
                                    [](const TFrameRecord& f, std::uint32_t at) { return f.Offset < at; });
      offset = walk.Exit;
      for (; frame != walk.Frames.end(); ++frame) {
        elapsed += frame->DurationMs;
        if (!(elapsed < StopMs)) {
          offset = block.Start + frame->Offset + frame->Bytes;
          break;
        }
      }
      continue;
    }
    // Not met yet: one step of our own, over the bytes the block holds.
    TMp3ItemKind kind;
    std::int64_t bytes;
    elapsed += mp3step::StepInView(reinterpret_cast<const std::uint8_t*>(block.Data) + inBlock, kind, bytes);
    offset += bytes;
  }
  return {offset, elapsed};
}
