#include "Mp3Walk.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <latch>
#include <limits>
#include <memory>
#include <vector>

#include "Mp3ItemStep.h"
#include "TMp3FrameHeader.h"
#include "TWorkerPool.h"

namespace {

const char* const kShortRead = "The data ends before the stream's size";
constexpr std::int64_t kProbe = static_cast<std::int64_t>(TMp3FrameHeader::kInfoProbeBytes);
// The first read of a block walk; each next one doubles, up to the block size, so that a job
// near the start reads little more than it needs.
constexpr std::int64_t kFirstReadBytes = 32 * 1024;
// Offsets in a slice are kept in 31 bits.
constexpr std::int64_t kLongestSlice = std::numeric_limits<std::uint32_t>::max() / 2;

// Reads blocks of the source forward for a walk, each holding the kProbe bytes an item's first
// bytes need. A read short of what the source should hold means it shrank since it was opened.
// What a step needs past the probe comes from the block when it holds it, else from a read of its
// own that leaves the block as it is.
class TBlockWalker final : public mp3step::TBytesReader {
 public:
  // Reads FirstBytes first, each next read twice as much as the one before, up to BlockBytes.
  TBlockWalker(const TStream& Source, std::int64_t Limit, std::int64_t BlockBytes, std::int64_t FirstBytes)
      : source_(Source),
        size_(Source.Size()),
        limit_(Limit),
        blockBytes_(BlockBytes),
        readBytes_(std::min(FirstBytes, BlockBytes)) {}
  // The whole stream, in reads that start small and grow to BlockBytes (at least 1).
  TBlockWalker(const TStream& Source, std::size_t BlockBytes)
      : TBlockWalker(Source, Source.Size() - kProbe + 1,
                     static_cast<std::int64_t>(std::max<std::size_t>(BlockBytes, 1)), kFirstReadBytes) {}

  // The bytes at Offset (< the limit), read when the block does not hold the item's probe; null
  // when the source no longer has them. \throws EReadError when the read fails
  const std::uint8_t* At(std::int64_t Offset) {
    if (Offset < start_ || Offset + kProbe > start_ + length_) {
      const std::int64_t want = std::min(readBytes_ + kProbe, size_ - Offset);
      readBytes_ = std::min(readBytes_ * 2, blockBytes_);
      if (static_cast<std::int64_t>(capacity_) < want) {
        capacity_ = static_cast<std::size_t>(std::max<std::int64_t>(blockBytes_ + kProbe, want));
        buffer_.reset(new std::uint8_t[capacity_]);  // not cleared: every byte used is read first
      }
      length_ =
          static_cast<std::int64_t>(source_.ReadAt(buffer_.get(), static_cast<std::size_t>(want), Offset));
      start_ = Offset;
      if (length_ < want) {
        length_ = 0;
        return nullptr;
      }
    }
    return buffer_.get() + (Offset - start_);
  }

  bool Read(std::int64_t Offset, std::uint8_t* Into, std::size_t Count) override {
    const auto count = static_cast<std::int64_t>(Count);
    if (Offset >= start_ && Offset + count <= start_ + length_) {
      std::memcpy(Into, buffer_.get() + (Offset - start_), Count);
      return true;
    }
    return source_.ReadAt(Into, Count, Offset) == Count;
  }

  std::int64_t Limit() const { return limit_; }
  std::int64_t Size() const { return size_; }

 private:
  const TStream& source_;
  const std::int64_t size_;
  const std::int64_t limit_;  // items from here on may have fewer than kProbe bytes left
  const std::int64_t blockBytes_;
  std::int64_t readBytes_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_ = 0;
  std::int64_t start_ = 0;
  std::int64_t length_ = 0;
};

// What a step needs past the probe, read with ReadAt.
class TReadAtReader final : public mp3step::TBytesReader {
 public:
  explicit TReadAtReader(const TStream& Source) : source_(Source) {}
  bool Read(std::int64_t Offset, std::uint8_t* Into, std::size_t Count) override {
    return source_.ReadAt(Into, Count, Offset) == Count;
  }

 private:
  const TStream& source_;
};

struct TFrameRecord {
  std::uint32_t Offset;  // from its slice's start
  std::uint32_t Bytes;
  double DurationMs;
};

// The walk of one slice begun at its first byte, made by one thread.
struct TSliceWalk {
  std::int64_t Start = 0;
  std::int64_t End = 0;
  // The items met, rising: each one's offset from the slice's start, twice, plus 1 when it was a
  // frame (audio or info), which the step behind it depends on.
  std::vector<std::uint32_t> Items;
  std::vector<TFrameRecord> Frames;  // the audio frames among them
  std::int64_t Exit = 0;             // offset in the stream of the first item not stepped over
  std::uint32_t Sync = 0;            // the stepper's at Exit
  bool Whole = false;                // stepped up to its end; else it shrank or Error is set
  std::exception_ptr Error;
  std::atomic<bool> Done{false};

  void Walk(const TStream& Source, std::int64_t Limit, std::int64_t BlockBytes) {
    std::int64_t offset = Start;
    const std::int64_t end = std::min(End, Limit);
    try {
      TBlockWalker in(Source, Limit, BlockBytes, BlockBytes);
      const auto expected = static_cast<std::size_t>((End - Start) / 256);
      Items.reserve(expected);
      Frames.reserve(expected);
      mp3step::TItemStepper stepper(Source.Size());
      while (offset < end) {
        const std::uint8_t* p = in.At(offset);
        if (p == nullptr) break;
        const auto inSlice = static_cast<std::uint32_t>(offset - Start);
        TMp3ItemKind kind;
        std::int64_t bytes;
        const double ms = stepper.Step(p, offset, kind, bytes, in);
        if (bytes == 0) break;
        Items.push_back(inSlice << 1 | (stepper.Sync() != 0 ? 1u : 0u));
        if (kind == TMp3ItemKind::Frame) Frames.push_back({inSlice, static_cast<std::uint32_t>(bytes), ms});
        offset += bytes;
        Sync = stepper.Sync();
      }
    } catch (...) {
      Error = std::current_exception();
    }
    Exit = offset;
    Whole = !Error && offset >= end;
    Done.store(true, std::memory_order_release);
    Done.notify_one();
  }
};

// The chase through slices walked beside it: from At, steps as the walker does until it steps
// the item that a slice's own walk stepped at the same place, then adds up that walk's frames.
// A step depends on its bytes and on whether the item before was a frame; behind the same item
// both walks stand alike. False when it stopped short of the slices' end (the stop, a shrunk
// source); throws what a slice it needed threw.
bool Chase(const TStream& Source, std::vector<std::unique_ptr<TSliceWalk>>& Slices, TWalkPoint& At,
           double StopMs, std::int64_t Limit) {
  mp3step::TItemStepper stepper(Source.Size(), At.Sync);
  TReadAtReader more(Source);
  const auto over = [&] {
    At.Sync = stepper.Sync();
    return false;
  };
  for (auto& slice : Slices) {
    if (At.Offset >= slice->End) continue;
    slice->Done.wait(false, std::memory_order_acquire);
    for (;;) {
      if (At.Offset >= Limit || !(At.ElapsedMs < StopMs)) return over();
      if (At.Offset >= slice->End) break;
      if (At.Offset >= slice->Exit && slice->Error) std::rethrow_exception(slice->Error);
      // One step of its own. The walks meet within a few frames, so these few small reads are all
      // the chase reads itself.
      std::uint8_t probe[kProbe];
      if (static_cast<std::int64_t>(Source.ReadAt(probe, sizeof probe, At.Offset)) < kProbe) return over();
      TMp3ItemKind kind;
      std::int64_t bytes;
      const double ms = stepper.Step(probe, At.Offset, kind, bytes, more);
      if (bytes == 0) return over();
      const std::int64_t stepped = At.Offset;
      At.ElapsedMs += ms;
      At.Offset += bytes;
      if (stepped >= slice->Exit) continue;
      const auto key = static_cast<std::uint32_t>(stepped - slice->Start) << 1;
      const auto item = std::lower_bound(slice->Items.begin(), slice->Items.end(), key);
      if (item == slice->Items.end() || (*item >> 1) != (key >> 1)) continue;
      const std::int64_t next = item + 1 == slice->Items.end() ? slice->Exit : slice->Start + (item[1] >> 1);
      if (next != At.Offset || ((*item & 1) != 0) != (stepper.Sync() != 0)) continue;
      // On the slice's walk from here on: its frames are ours.
      if (!(At.ElapsedMs < StopMs)) return over();
      const auto inSlice = static_cast<std::uint32_t>(At.Offset - slice->Start);
      auto frame = std::lower_bound(slice->Frames.begin(), slice->Frames.end(), inSlice,
                                    [](const TFrameRecord& f, std::uint32_t at) { return f.Offset < at; });
      for (; frame != slice->Frames.end(); ++frame) {
        At.ElapsedMs += frame->DurationMs;
        if (!(At.ElapsedMs < StopMs)) {
          // Behind a frame: the walk goes on in step with its header.
          const std::int64_t at = slice->Start + frame->Offset;
          std::uint8_t header[4];
          At.Sync = Source.ReadAt(header, sizeof header, at) == sizeof header
                        ? mp3step::TItemStepper::FormatOf(mp3step::TItemStepper::Word(header))
                        : 0;  // the source shrank: the walk fails there
          At.Offset = at + frame->Bytes;
          return false;
        }
      }
      At.Offset = slice->Exit;
      stepper = mp3step::TItemStepper(Source.Size(), slice->Sync);
      if (slice->Whole) break;
      if (slice->Error) std::rethrow_exception(slice->Error);
      return over();  // the source ends early here
    }
  }
  At.Sync = stepper.Sync();
  return true;
}

// Walks [At, Until) in slices, one on each thread: the threads read as a plain threaded read of
// the file does, with nothing handed between them until each is done. False when the walk is
// over (see Chase).
bool WalkSliced(const TStream& Source, TWalkPoint& At, double StopMs, std::int64_t Until, std::int64_t Limit,
                const TWalkOptions& Options) {
  const std::int64_t span = Until - At.Offset;
  const auto count = static_cast<std::size_t>(
      std::max<std::int64_t>(Options.Workers + 1, (span + kLongestSlice - 1) / kLongestSlice));
  std::vector<std::unique_ptr<TSliceWalk>> slices(count);
  for (std::size_t i = 0; i < count; ++i) {
    slices[i] = std::make_unique<TSliceWalk>();
    slices[i]->Start = At.Offset + span * static_cast<std::int64_t>(i) / static_cast<std::int64_t>(count);
    slices[i]->End = At.Offset + span * static_cast<std::int64_t>(i + 1) / static_cast<std::int64_t>(count);
  }
  const auto blockBytes = static_cast<std::int64_t>(Options.BlockBytes);
  // The lent threads take the later slices and this one the first; each slice is walked once.
  std::atomic<std::size_t> next{1};
  const auto takeSlices = [&] {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1))
      slices[i]->Walk(Source, Limit, blockBytes);
  };
  std::latch left(static_cast<std::ptrdiff_t>(Options.Workers));
  unsigned lent = 0;
  for (; lent < Options.Workers; ++lent) {
    try {
      TWorkerPool::Shared().Run([&] {
        takeSlices();
        left.count_down();
      });
    } catch (...) {
      break;  // no more threads to be had: fewer walk
    }
  }
  left.count_down(static_cast<std::ptrdiff_t>(Options.Workers - lent));
  slices[0]->Walk(Source, Limit, blockBytes);
  takeSlices();
  bool goOn = false;
  std::exception_ptr error;
  try {
    goOn = Chase(Source, slices, At, StopMs, Limit);
  } catch (...) {
    error = std::current_exception();
  }
  left.wait();  // the threads share what is on this stack
  if (error) std::rethrow_exception(error);
  return goOn;
}

// Steps from At over In's blocks up to Until (or the job's end, the limit, or a shrunk end),
// handing Job the items it wants.
void WalkBlocks(TBlockWalker& In, TWalkPoint& At, TMp3WalkJob& Job, std::int64_t Until) {
  const std::int64_t until = std::min(Until, In.Limit());
  mp3step::TItemStepper stepper(In.Size(), At.Sync);
  while (At.Offset < until && At.ElapsedMs < Job.UntilMs) {
    const std::uint8_t* p = In.At(At.Offset);
    if (p == nullptr) break;
    TMp3Item item;
    item.Offset = At.Offset;
    item.StartMs = At.ElapsedMs;
    item.DurationMs = stepper.Step(p, item.Offset, item.Kind, item.Bytes, In);
    if (item.Bytes == 0) break;
    if (Job.FromMs <= item.StartMs) Job.Item(item);
    At.ElapsedMs += item.DurationMs;
    At.Offset += item.Bytes;
    At.Sync = stepper.Sync();
  }
}

// The threaded skip: from From, steps over the items while the time is below StopMs, first on
// this thread alone over the quiet bytes, then in slices beside the pool's threads, each round
// reaching a little past where the stop is guessed to lie. Returns the first item not stepped
// over (see WalkMp3At).
TWalkPoint SkipOnThreads(const TStream& Source, TBlockWalker& In, TWalkPoint From, double StopMs,
                         const TWalkOptions& Options) {
  const std::int64_t limit = In.Limit();
  TWalkPoint at = From;
  const auto blockBytes = static_cast<std::int64_t>(std::max<std::size_t>(Options.BlockBytes, 1));
  // Below this the slices cost more in threads than they save.
  const std::int64_t minSliced = 2 * blockBytes;
  const std::int64_t quietEnd = From.Offset + static_cast<std::int64_t>(Options.QuietBytes);
  TSkipJob skip(StopMs);
  WalkBlocks(In, at, skip, quietEnd);
  while (at.Offset < limit && at.ElapsedMs < StopMs) {
    if (at.Offset < quietEnd) return at;  // the source shrank
    if (limit - at.Offset < minSliced) {
      WalkBlocks(In, at, skip, limit);  // too little left for threads
      return at;
    }
    // Where the stop lies, at the rate of the bytes walked so far, with a margin: the threads
    // read little past it, and a guess that falls short only means another round.
    const double walkedMs = at.ElapsedMs - From.ElapsedMs;
    const double bytesPerMs = walkedMs > 0 ? static_cast<double>(at.Offset - From.Offset) / walkedMs : 0;
    const double guess = std::min(bytesPerMs > 0 ? (StopMs - at.ElapsedMs) * bytesPerMs * 1.05 + blockBytes
                                                 : static_cast<double>(limit),
                                  static_cast<double>(limit - at.Offset));
    const std::int64_t until =
        std::min(limit, at.Offset + std::max(static_cast<std::int64_t>(guess), minSliced));
    if (!WalkSliced(Source, at, StopMs, until, limit, Options)) return at;
  }
  return at;
}

// Reads as Read does, but a read that yields fewer bytes than the stream states it holds there is
// an error, not its end: the walk would step by nothing for ever on a stream that shrank after it
// was opened, or that states a size larger than what it yields.
std::size_t ReadStated(TStream& Source, void* Buffer, std::size_t Count) {
  const std::int64_t stated = std::max<std::int64_t>(Source.Size() - Source.Position(), 0);
  const std::size_t got = Source.Read(Buffer, Count);
  if (got < Count && static_cast<std::int64_t>(got) < stated) throw EReadError(Source.Name(), kShortRead);
  return got;
}

// What a step needs past the probe, through the stream's own reads; they move its position.
class TStreamReader final : public mp3step::TBytesReader {
 public:
  explicit TStreamReader(TStream& Source) : source_(Source) {}
  bool Read(std::int64_t Offset, std::uint8_t* Into, std::size_t Count) override {
    source_.SetPosition(Offset);
    return ReadStated(source_, Into, Count) == Count;
  }

 private:
  TStream& source_;
};

// One item at Source's position through the stream: its first bytes as the stream's view holds
// them, else read, as far as the stream holds them, the rest of the probe as zeros, which no tag
// matches. Source is left anywhere.
void StepThroughStream(TStream& Source, mp3step::TItemStepper& Stepper, TMp3Item& Item) {
  Item.Offset = Source.Position();
  TStreamReader more(Source);
  if (const std::uint8_t* p = Source.Peek(TMp3FrameHeader::kInfoProbeBytes)) {
    Item.DurationMs = Stepper.Step(p, Item.Offset, Item.Kind, Item.Bytes, more);
    return;
  }
  std::uint8_t probe[TMp3FrameHeader::kInfoProbeBytes] = {};
  const std::int64_t inStream = std::max<std::int64_t>(Source.Size() - Item.Offset, 0);
  const std::size_t got =
      ReadStated(Source, probe, static_cast<std::size_t>(std::min<std::int64_t>(inStream, kProbe)));
  if (got < 4) {
    Item.Kind = TMp3ItemKind::Skip;
    Item.Bytes = static_cast<std::int64_t>(got);
    Item.DurationMs = 0;
    return;
  }
  Item.DurationMs = Stepper.Step(probe, Item.Offset, Item.Kind, Item.Bytes, more);
}

}  // namespace

TWalkPoint WalkMp3At(const TStream& Source, TWalkPoint From, TMp3WalkJob& Job, const TWalkOptions& Options) {
  if (Options.Reads == TWalkReads::Stream) return From;
  TBlockWalker in(Source, Options.BlockBytes);
  TWalkPoint at = From;
  if (Options.Reads == TWalkReads::Threaded) {
    at = SkipOnThreads(Source, in, at, std::min(Job.FromMs, Job.UntilMs), Options);
    if (at.ElapsedMs < Job.FromMs && at.ElapsedMs < Job.UntilMs) return at;  // the limit or a shrunk end
  }
  WalkBlocks(in, at, Job, in.Limit());
  return at;
}

TWalkPoint WalkMp3(TStream& Source, TMp3WalkJob& Job, const TWalkOptions& Options) {
  TWalkPoint at{Source.Position(), 0};
  if (Options.Reads != TWalkReads::Stream && Source.CanReadAt()) {
    at = WalkMp3At(Source, at, Job, Options);
    Source.SetPosition(at.Offset);
  }
  // What is left: the last items, whose probes reach the end, or all of a stream read through
  // itself, or what follows a place the stream no longer holds, where its reads fail.
  mp3step::TItemStepper stepper(Source.Size(), at.Sync);
  TMp3Item item;
  while (at.Offset < Source.Size() - 4 && at.ElapsedMs < Job.UntilMs) {  // the last four bytes start none
    StepThroughStream(Source, stepper, item);
    // Every step moves on; one that did not would repeat for ever.
    if (item.Bytes <= 0) throw EReadError(Source.Name(), kShortRead);
    item.StartMs = at.ElapsedMs;
    if (Job.FromMs <= item.StartMs) Job.Item(item);
    at.Offset += item.Bytes;
    at.ElapsedMs += item.DurationMs;
    at.Sync = stepper.Sync();
    Source.SetPosition(at.Offset);
  }
  return at;
}

void StepMp3Item(TStream& Source, TMp3Item& Item) {
  mp3step::TItemStepper stepper(Source.Size());
  StepThroughStream(Source, stepper, Item);
  Item.StartMs = 0;
}
