#pragma once
// Steps over the items before a cut's range on several threads, with the same result as the
// walker's one-by-one steps: the same item to stop at and, to the last bit, the same elapsed time.
//
// The walk is a chain: where an item starts depends only on the bytes of the item before. Worker
// threads read the stream in blocks and walk each block from its first byte, which is seldom
// where an item of the true walk starts. But two walks that meet at one offset go on together,
// and a walk begun inside a frame meets the true one within a few frames: it steps over the
// frame's bytes four at a time and lands on a real header once its offset agrees with one modulo
// four. So the thread that follows the true walk steps through a block only until it meets the
// block's own walk, then takes the rest of the block's frames from the worker's list, adding up
// their durations in the same order. Internal to brevanto_mp3; one call per stream at a time.

#include <cstddef>
#include <cstdint>

#include "TStream.h"
#include "TWorkerPool.h"

struct TWalkPoint {
  std::int64_t Offset = 0;  // of the next item
  double ElapsedMs = 0;     // the durations of the audio frames before it
};

struct TSkipAheadOptions {
  std::size_t BlockBytes = 256 * 1024;
  std::size_t Blocks = 0;  // in the ring; 0: four per worker, at least eight
  unsigned Workers = TWorkerPool::ScalingWorkers();
};

// From the item at From, steps over items as the walker does while the elapsed time is below
// StopMs, and returns the first item it did not step over: the one at which the time reached
// StopMs, one that lies in the stream's last kInfoProbeBytes bytes, or one in a block that the
// stream no longer holds whole (it shrank since it was opened). The caller's walk goes on from
// there. Source must offer ReadAt and is not moved.
// \throws EReadError when a block cannot be read
TWalkPoint SkipItemsAhead(const TStream& Source, TWalkPoint From, double StopMs,
                          const TSkipAheadOptions& Options = {});
