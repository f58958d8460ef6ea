#pragma once
// Steps over the items before a cut's range on several threads, with the same result as the
// walker's one-by-one steps: the same item to stop at and, to the last bit, the same elapsed time.
//
// The walk is a chain: where an item starts depends only on the bytes of the item before. The
// stream is cut into regions; a thread reads a region into its own memory and walks it from its
// first byte, which is seldom where an item of the true walk starts. But two walks that meet at
// one offset go on together, and a walk begun inside a frame meets the true one within a few
// frames: it steps over the frame's bytes four at a time and lands on a real header once its
// offset agrees with one modulo four. So the thread that follows the true walk steps through a
// region only until it meets the region's own walk, then takes the rest of the region's frames
// from that walk's list, adding up their durations in the same order. Internal to brevanto_mp3.

#include <cstddef>
#include <cstdint>

#include <functional>
#include <vector>

#include "TMp3Item.h"
#include "TStream.h"
#include "TWorkerPool.h"

struct TWalkPoint {
  std::int64_t Offset = 0;  // of the next item
  double ElapsedMs = 0;     // the durations of the audio frames before it
};

struct TSkipAheadOptions {
  std::size_t BlockBytes = 1 << 20;                  // the largest read
  std::size_t QuietBytes = 4 << 20;                  // walked first on the calling thread alone
  unsigned Workers = TWorkerPool::ScalingWorkers();  // threads that walk beside the caller's
  // With no Workers, the caller's thread walks the first MappedQuietBytes of a file in reads and
  // the rest over the file mapped into memory, where the system allows it, while MappedWalkers
  // threads of their own walk its stretches ahead, which maps their pages, and the first of them
  // takes the pages down again behind it (on a mapping of 8 MiB or more). A mapping costs little
  // to set up, so the reads stop sooner than before threads.
  std::size_t MappedQuietBytes = 256 << 10;
  unsigned MappedWalkers = TWorkerPool::MappedWalkWorkers();
};

// From the item at From, steps over items as the walker does while the elapsed time is below
// StopMs, and returns the first item it did not step over: the one at which the time reached
// StopMs, one that lies in the stream's last kInfoProbeBytes bytes, or one in a region that the
// stream no longer holds whole (it shrank since it was opened). The caller's walk goes on from
// there. Source must offer ReadAt and is not moved.
// \throws EReadError when a region the walk needs cannot be read
TWalkPoint SkipItemsAhead(const TStream& Source, TWalkPoint From, double StopMs,
                          const TSkipAheadOptions& Options = {});

// The walk of a cut's range: from the item at From, steps over the items before StartMs as
// SkipItemsAhead does, then walks on while the elapsed time is below EndMs, on this thread: in
// the file mapped into memory as far as the skip mapped it (to a guess of where the range ends),
// then in the block it is in and reads that grow, no further than the range reaches. Appends
// the audio frames of the range to Runs, adjacent ones joined into one run, and returns the first
// item not stepped over (as SkipItemsAhead does; before StartMs when the walk ended there).
// \throws EReadError when a read the walk needs fails
TWalkPoint FindFrameRuns(const TStream& Source, TWalkPoint From, double StartMs, double EndMs,
                         std::vector<TMp3Extent>& Runs, const TSkipAheadOptions& Options = {});

// Hands every item from the one at From on to OnItem, with the time before it, as the walker
// meets them, in reads of its own on this thread; up to the first item in the stream's last
// kInfoProbeBytes bytes, or one the stream no longer holds, which it returns for the caller's
// walk to go on from. \throws EReadError when a read fails
TWalkPoint WalkItemsInBlocks(const TStream& Source, TWalkPoint From,
                             const std::function<void(const TMp3Item&)>& OnItem,
                             std::size_t BlockBytes = TSkipAheadOptions{}.BlockBytes);
