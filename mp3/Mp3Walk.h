#pragma once
// The frame walk: from a stream's position, the items (ID3v2 tags, audio and info frames, stray
// bytes, and as one item the rest of a stream that ends inside a frame) one after another, each
// found by the one stepper of Mp3ItemStep.h, and the sum of the audio frames' durations before
// each. What a walk is for (skip to a time, collect a range's frames,
// list the items, copy) is a job handed to it; how it reads (through the stream, in blocks of its
// own, or with threads for what lies before the job's items) is the caller's choice, and every
// choice gives the same items, times and end to the bit.
//
// The threaded skip rests on the walk being a chain: what item starts at an offset depends only
// on the bytes there and on whether the item before was a frame, so two walks that step the same
// item go on together. The stream is cut into slices; a pool thread walks each from its first
// byte, which is seldom where an item of the true walk starts. But a walk begun inside a frame
// meets the true one within a few frames: it steps over the frame's bytes as stray ones and takes
// the next real header, which the one behind it confirms. So the thread that follows the true
// walk steps through a slice only until it steps an item that the slice's own walk stepped, then
// takes the rest of the slice's frames from that walk's list, adding up their durations in the
// same order. Any thread; one walk per stream at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "TMp3Item.h"
#include "TStream.h"

struct TWalkPoint {
  std::int64_t Offset = 0;  // of the next item
  double ElapsedMs = 0;     // the durations of the audio frames before it
  // The format of the frame right before it, which a frame there may share without more proof; 0
  // where the walk starts and behind anything but a frame.
  std::uint32_t Sync = 0;
};

// How a walk reads. The block ways read with ReadAt; a stream without it is read through itself.
enum class TWalkReads {
  Stream,    // the stream's own reads and view, item by item: any stream
  Blocks,    // large reads of the walk's own, on the calling thread
  Threaded,  // Blocks, with the items before the job's first walked in slices on pool threads
};

struct TWalkOptions {
  TWalkReads Reads = TWalkReads::Stream;
  unsigned Workers = 0;              // Threaded: pool threads that walk beside the caller's
  std::size_t BlockBytes = 1 << 20;  // Blocks, Threaded: the largest read
  // Threaded: walked first on the calling thread alone, so that a job near the start starts no
  // thread.
  std::size_t QuietBytes = 4 << 20;

  static TWalkOptions InBlocks() { return {TWalkReads::Blocks}; }
  static TWalkOptions OnThreads(unsigned Workers) { return {TWalkReads::Threaded, Workers}; }
};

// What a walk is for. It steps over the items that start before FromMs unseen, hands each that
// starts in [FromMs, UntilMs) to Item in order, and ends at the first that starts at or after
// UntilMs (or at the stream's end).
class TMp3WalkJob {
 public:
  static constexpr double kNever = std::numeric_limits<double>::infinity();
  TMp3WalkJob(double FromMs, double UntilMs) : FromMs(FromMs), UntilMs(UntilMs) {}
  virtual ~TMp3WalkJob() = default;
  TMp3WalkJob(const TMp3WalkJob&) = delete;
  TMp3WalkJob& operator=(const TMp3WalkJob&) = delete;

  virtual void Item(const TMp3Item& Item) = 0;  // may throw, which ends the walk

  const double FromMs;
  const double UntilMs;
};

// Skip to a time: sees no item, and the walk ends at the first item at which the time reached
// StopMs.
class TSkipJob final : public TMp3WalkJob {
 public:
  explicit TSkipJob(double StopMs) : TMp3WalkJob(StopMs, StopMs) {}
  void Item(const TMp3Item&) override {}
};

// A range's frames: the audio frames that start in [StartMs, EndMs), adjacent ones joined.
class TExtentsJob final : public TMp3WalkJob {
 public:
  TExtentsJob(double StartMs, double EndMs) : TMp3WalkJob(StartMs, EndMs) {}
  void Item(const TMp3Item& Item) override {
    if (Item.Kind == TMp3ItemKind::Frame) AppendExtent(Extents, Item.Offset, Item.Bytes);
  }
  std::vector<TMp3Extent> Extents;
};

// Every item, to a function.
class TItemsJob final : public TMp3WalkJob {
 public:
  explicit TItemsJob(const std::function<void(const TMp3Item&)>& OnItem)
      : TMp3WalkJob(-kNever, kNever), onItem_(OnItem) {}
  void Item(const TMp3Item& Item) override { onItem_(Item); }

 private:
  const std::function<void(const TMp3Item&)>& onItem_;
};

// Walks Source from its position (time 0 there) for Job, and leaves Source and returns the point
// behind the last item stepped over. The items in the stream's last four bytes are none.
// \throws EReadError at the first read that yields less than Source states it holds; what Job
//         throws
TWalkPoint WalkMp3(TStream& Source, TMp3WalkJob& Job, const TWalkOptions& Options = {});

// The part of that walk that reads with ReadAt (Options.Reads Blocks or Threaded; with Stream it
// walks nothing): from From, up to the first item the job ends at, one in the stream's last
// kInfoProbeBytes bytes, or one in a block the stream no longer holds whole (it shrank since it
// was opened). Returns that item, where the walk goes on through the stream's own reads. Source
// must offer ReadAt and is not moved. \throws EReadError when a read fails; what Job throws
TWalkPoint WalkMp3At(const TStream& Source, TWalkPoint From, TMp3WalkJob& Job, const TWalkOptions& Options);

// One item at Source's position through the stream's own reads, as the walk steps it where it
// starts or behind anything but a frame; Source is left anywhere. An item shorter than four bytes
// lies at the end.
// \throws EReadError when a read yields less than Source states it holds
void StepMp3Item(TStream& Source, TMp3Item& Item);
