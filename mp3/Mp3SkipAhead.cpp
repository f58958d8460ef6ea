#include "Mp3SkipAhead.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <latch>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "Mp3ItemStep.h"
#include "TFileStream.h"
#include "TMp3FrameHeader.h"
#include "TWorkerPool.h"

#if defined(__unix__) || defined(__APPLE__)
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#define BREVANTO_MAPPED_WALK 1
#endif

namespace {

constexpr std::int64_t kProbe = static_cast<std::int64_t>(TMp3FrameHeader::kInfoProbeBytes);
// The first read of the plain walk; each next one doubles, up to the block size, so that a stop
// near the start reads little more than it needs.
constexpr std::int64_t kFirstReadBytes = 32 * 1024;
// Offsets in a slice are kept in 32 bits.
constexpr std::int64_t kLongestSlice = std::numeric_limits<std::uint32_t>::max() / 2;

// Reads blocks of the source forward for a walk, each holding the kProbe bytes an item's first
// bytes need. A read short of what the source should hold means it shrank since it was opened.
class TBlockWalker {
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

  std::int64_t Limit() const { return limit_; }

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

// The plain walk, one item after another, up to Until (or the stop, the limit or a shrunk end).
// OnItem sees each item stepped over, with the time before it.
template <class ItemSink>
void WalkPlain(TBlockWalker& In, TWalkPoint& At, double StopMs, std::int64_t Until, ItemSink OnItem) {
  const std::int64_t until = std::min(Until, In.Limit());
  mp3step::TItemStepper stepper;
  while (At.Offset < until && At.ElapsedMs < StopMs) {
    const std::uint8_t* p = In.At(At.Offset);
    if (p == nullptr) return;
    TMp3Item item;
    item.Offset = At.Offset;
    item.StartMs = At.ElapsedMs;
    item.DurationMs = stepper.Step(p, item.Kind, item.Bytes);
    OnItem(item);
    At.ElapsedMs += item.DurationMs;
    At.Offset += item.Bytes;
  }
}

void WalkPlain(TBlockWalker& In, TWalkPoint& At, double StopMs, std::int64_t Until) {
  WalkPlain(In, At, StopMs, Until, [](const TMp3Item&) {});
}

// The part of a cut's range that a walk may take on as it goes: the audio frames whose time
// starts before EndMs, appended to Runs.
struct TRangeSink {
  double EndMs;
  std::vector<TMp3Extent>* Runs;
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
  std::vector<std::uint32_t> Items;  // offsets from the slice's start of the items met, rising
  std::vector<TFrameRecord> Frames;  // the audio frames among them
  std::int64_t Exit = 0;             // offset in the stream of the first item not stepped over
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
      mp3step::TItemStepper stepper;
      while (offset < end) {
        const std::uint8_t* p = in.At(offset);
        if (p == nullptr) break;
        const auto inSlice = static_cast<std::uint32_t>(offset - Start);
        TMp3ItemKind kind;
        std::int64_t bytes;
        const double ms = stepper.Step(p, kind, bytes);
        Items.push_back(inSlice);
        if (kind == TMp3ItemKind::Frame) Frames.push_back({inSlice, static_cast<std::uint32_t>(bytes), ms});
        offset += bytes;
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

// The chase through slices walked beside it: from At, steps as the walker does until it meets a
// slice's own walk, then adds up that walk's frames. False when it stopped short of the slices'
// end (the stop, a shrunk source); throws what a slice it needed threw.
bool Chase(const TStream& Source, std::vector<std::unique_ptr<TSliceWalk>>& Slices, TWalkPoint& At,
           double StopMs, std::int64_t Limit) {
  for (auto& slice : Slices) {
    if (At.Offset >= slice->End) continue;
    slice->Done.wait(false, std::memory_order_acquire);
    for (;;) {
      if (At.Offset >= Limit || !(At.ElapsedMs < StopMs)) return false;
      if (At.Offset >= slice->End) break;
      const auto inSlice = static_cast<std::uint32_t>(At.Offset - slice->Start);
      if (At.Offset < slice->Exit && std::binary_search(slice->Items.begin(), slice->Items.end(), inSlice)) {
        // On the slice's walk from here on: its frames are ours.
        auto frame = std::lower_bound(slice->Frames.begin(), slice->Frames.end(), inSlice,
                                      [](const TFrameRecord& f, std::uint32_t at) { return f.Offset < at; });
        for (; frame != slice->Frames.end(); ++frame) {
          At.ElapsedMs += frame->DurationMs;
          if (!(At.ElapsedMs < StopMs)) {
            At.Offset = slice->Start + frame->Offset + frame->Bytes;
            return false;
          }
        }
        At.Offset = slice->Exit;
        if (slice->Whole) break;
        if (slice->Error) std::rethrow_exception(slice->Error);
        return false;  // the source ends early here
      }
      if (At.Offset >= slice->Exit && slice->Error) std::rethrow_exception(slice->Error);
      // Not met yet: one step of its own. The walks meet within a few frames, so these few small
      // reads are all the chase reads itself.
      std::uint8_t probe[kProbe];
      if (static_cast<std::int64_t>(Source.ReadAt(probe, sizeof probe, At.Offset)) < kProbe) return false;
      TMp3ItemKind kind;
      std::int64_t bytes;
      At.ElapsedMs += mp3step::StepInView(probe, kind, bytes);
      At.Offset += bytes;
    }
  }
  return true;
}

// Walks [At, Until) in slices, one on each thread: the threads read as a plain threaded read of
// the file does, with nothing handed between them until each is done. False when the walk is
// over (see Chase).
bool WalkSliced(const TStream& Source, TWalkPoint& At, double StopMs, std::int64_t Until, std::int64_t Limit,
                const TSkipAheadOptions& Options) {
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

#ifdef BREVANTO_MAPPED_WALK
// The walk over a file mapped into memory, for a process that walks on one thread: the kernel
// copies nothing, and the walk touches only the cache lines of the headers, which the stepper
// fetches ahead. A file that shrinks while it is mapped makes reading its lost pages raise SIGBUS;
// the walk runs under a guard whose handler jumps back out of it, and the caller then walks again
// with reads, which report the shorter file as they always do.
constexpr std::size_t kLeastMappedForHelpers = 8 << 20;
// The threads beside the walk walk a mapping, and the clearing thread takes it down, in stretches
// of this many bytes.
constexpr std::size_t kMapStretch = 2 << 20;

// The mapping whose faults the handler turns into a jump back to Env.
struct TMapGuard {
  TMapGuard(const void* Mapped, std::size_t Length)
      : Begin(static_cast<const char*>(Mapped)), End(Begin + Length) {}
  sigjmp_buf Env;
  const char* Begin;
  const char* End;
};
thread_local TMapGuard* t_guard = nullptr;
struct sigaction g_previousBus {};

void OnBus(int Signal, siginfo_t* Info, void* Context) {
  TMapGuard* guard = t_guard;
  const auto* at = static_cast<const char*>(Info->si_addr);
  if (guard != nullptr && at >= guard->Begin && at < guard->End) siglongjmp(guard->Env, 1);
  // Not a fault of the walk: as if this handler were not there.
  if ((g_previousBus.sa_flags & SA_SIGINFO) != 0 && g_previousBus.sa_sigaction != nullptr) {
    g_previousBus.sa_sigaction(Signal, Info, Context);
  } else if ((g_previousBus.sa_flags & SA_SIGINFO) == 0 && g_previousBus.sa_handler != SIG_DFL &&
             g_previousBus.sa_handler != SIG_IGN) {
    g_previousBus.sa_handler(Signal);
  } else {
    ::signal(SIGBUS, SIG_DFL);  // the fault comes again on return, and ends the process
  }
}

bool GuardAgainstBus() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = OnBus;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, &g_previousBus) == 0;
  }();
  return installed;
}

// What a crew thread found walking one stretch of a mapping from its first byte: where its first
// items lie, for the walk to meet it, and its items in runs, for the walk to add up their times
// without stepping over them again. A run is items of one duration (0 for what is not a frame),
// at most kRunItems audio frames, so that a stop inside one is found again in a few steps.
struct TStretchWalk {
  static constexpr int kFree = 0, kTaken = 1, kDone = 2, kFailed = 3, kOwn = 4;
  static constexpr std::size_t kMeetItems = 64;
  static constexpr std::uint32_t kRunItems = 256;

  struct TStart {
    std::int64_t Offset;
    std::uint32_t Item;  // its place among the stretch's items
  };
  struct TRun {
    std::int64_t Offset;  // of its first item
    std::uint32_t FirstItem;
    std::uint32_t Items;
    double DurationMs;  // of each
  };

  std::atomic<int> State{kFree};
  TStart Starts[kMeetItems];  // its first items but those stepped over four bytes at a time
  std::size_t StartCount = 0;
  std::vector<TRun> Runs;
  std::int64_t Exit = 0;  // the first item at or past the stretch's end

  // Walks the items from Begin on that start before End, over bytes whose offset o is at Base[o].
  void Walk(const std::uint8_t* Base, std::int64_t Begin, std::int64_t End) {
    Runs.reserve(64);
    mp3step::TItemStepper stepper;
    std::int64_t offset = Begin;
    std::uint32_t item = 0;
    while (offset < End) {
      TMp3ItemKind kind;
      std::int64_t bytes;
      const double ms = stepper.Step(Base + offset, kind, bytes);
      if (kind != TMp3ItemKind::Skip && StartCount < kMeetItems) Starts[StartCount++] = {offset, item};
      if (!Runs.empty() && Runs.back().DurationMs == ms && (ms == 0 || Runs.back().Items < kRunItems)) {
        ++Runs.back().Items;
      } else {
        Runs.push_back({offset, item, 1, ms});
      }
      offset += bytes;
      ++item;
    }
    Exit = offset;
  }
};

// The threads that serve a long mapping's walk (its crew), a stretch at a time.
//
// They walk the stretches ahead of the walk, from the third on, each from its first byte: the
// walk steps over the first two itself while the threads start. Walking a stretch also puts its
// pages into the page tables, which costs the kernel about as much again; spread over threads,
// both take a fraction of the time. The walk meets each stretch's own walk within a few items,
// as the slices' walks are met, and then only adds up its runs. It walks a stretch no thread has
// taken yet itself. A fault on a page the file no longer holds jumps out of a thread's walk as
// the walk's own does, and leaves that stretch to the walk.
//
// Taking the pages out of the page tables again costs about as much as putting them in. The
// first thread does it, behind the walk while it goes on and the rest once it is over; the last
// thread to leave unmaps. The walk waits for none of them, so a cut goes on to its write while
// they finish. Only one thread clears: clearing makes every other CPU the process runs on drop
// what it cached of the mapping, and two would keep interrupting each other. Clearing a stretch
// at a time holds the process's lock on its mappings only briefly, so the caller's allocations
// do not wait for all of it. A short mapping has no crew and goes at once: threads would cost
// more than they save.
class TMapCrew {
 public:
  // For the mapping of the file's bytes from From on at Begin, whose items are walked up to
  // Until. Walkers threads walk ahead; with none, one thread still clears, once the walk is over.
  TMapCrew(std::uint8_t* Begin, std::size_t Length, std::int64_t From, std::int64_t Until, unsigned Walkers)
      : state_(std::make_shared<TState>()) {
    TState& s = *state_;
    s.Begin = Begin;
    s.Length = Length;
    s.From = From;
    s.Until = Until;
    s.Stretches = (Length + kMapStretch - 1) / kMapStretch;
    if (Length < kLeastMappedForHelpers) return;
    if (Walkers > 0) s.Walks.reset(new TStretchWalk[s.Stretches]);
    for (unsigned t = 0; t < std::max(Walkers, 1u); ++t) {
      s.Left.fetch_add(1, std::memory_order_relaxed);
      try {
        std::thread([state = state_, walker = Walkers > 0, clearer = t == 0] {
          if (walker) WalkAhead(*state);
          if (clearer) Clear(*state);
          if (state->Left.fetch_sub(1, std::memory_order_acq_rel) == 1) ::munmap(state->Begin, state->Length);
        }).detach();
      } catch (const std::system_error&) {
        s.Left.fetch_sub(1, std::memory_order_relaxed);
        break;  // no more threads to be had: the walk steps over the rest itself
      }
      crewed_ = true;
    }
  }
  ~TMapCrew() { Release(); }
  TMapCrew(const TMapCrew&) = delete;
  TMapCrew& operator=(const TMapCrew&) = delete;

  // The walk of Stretch, once a thread has walked it all; null when the walk is to step over it
  // itself: no thread took it first, or the one that did met a lost page.
  const TStretchWalk* Take(std::size_t Stretch) {
    if (!crewed_ || !state_->Walks || Stretch < kFirstWalked || Stretch >= state_->Stretches) return nullptr;
    TStretchWalk& walk = state_->Walks[Stretch];
    int state = TStretchWalk::kFree;
    if (walk.State.compare_exchange_strong(state, TStretchWalk::kOwn, std::memory_order_acquire))
      return nullptr;
    while (state == TStretchWalk::kTaken) {
      walk.State.wait(state, std::memory_order_acquire);
      state = walk.State.load(std::memory_order_acquire);
    }
    return state == TStretchWalk::kDone ? &walk : nullptr;
  }

  // The walk is past the first Stretches stretches for good.
  void Passed(std::size_t Stretches) {
    state_->Passed.store(Stretches, std::memory_order_release);
    state_->Passed.notify_one();
  }

  // The walk is over and reads the mapping no more: the crew finishes and unmaps it, or, with no
  // crew, this thread unmaps it now.
  void Release() {
    if (state_->Passed.load(std::memory_order_relaxed) == kOver) return;
    if (!crewed_) {
      ::munmap(state_->Begin, state_->Length);
      state_->Passed.store(kOver, std::memory_order_relaxed);
      return;
    }
    state_->Passed.store(kOver, std::memory_order_release);
    state_->Passed.notify_all();
  }

 private:
  static constexpr std::size_t kOver = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t kFirstWalked = 2;

  struct TState {
    std::uint8_t* Begin = nullptr;
    std::size_t Length = 0;
    std::int64_t From = 0;  // the file offset of Begin
    std::int64_t Until = 0;
    std::size_t Stretches = 0;
    std::unique_ptr<TStretchWalk[]> Walks;
    std::atomic<std::size_t> NextToWalk{kFirstWalked};
    std::atomic<std::size_t> Passed{0};  // whole stretches behind the walk; kOver once it is over
    std::atomic<unsigned> Left{0};       // threads not yet done
  };

  static void WalkAhead(TState& State) {
    TMapGuard guard(State.Begin, State.Length);
    const std::uint8_t* base = State.Begin - State.From;
    for (;;) {
      const std::size_t stretch = State.NextToWalk.fetch_add(1, std::memory_order_relaxed);
      if (stretch >= State.Stretches || State.Passed.load(std::memory_order_relaxed) == kOver) break;
      TStretchWalk& walk = State.Walks[stretch];
      int free = TStretchWalk::kFree;
      if (!walk.State.compare_exchange_strong(free, TStretchWalk::kTaken, std::memory_order_relaxed))
        continue;  // the walk got there first
      const std::int64_t begin = State.From + static_cast<std::int64_t>(stretch * kMapStretch);
      const std::int64_t end = std::min(begin + static_cast<std::int64_t>(kMapStretch), State.Until);
      int result;
      t_guard = &guard;
      if (sigsetjmp(guard.Env, 1) == 0) {
        walk.Walk(base, begin, end);
        result = TStretchWalk::kDone;
      } else {
        result = TStretchWalk::kFailed;
      }
      t_guard = nullptr;
      walk.State.store(result, std::memory_order_release);
      walk.State.notify_one();
      if (result == TStretchWalk::kFailed) break;
    }
  }

  static void Clear(TState& State) {
    std::size_t cleared = 0;
    for (;;) {
      const std::size_t passed = State.Passed.load(std::memory_order_acquire);
      const std::size_t upTo = passed == kOver ? State.Stretches : passed;
      for (; cleared < upTo; ++cleared) {
        const std::size_t from = cleared * kMapStretch;
        ::madvise(State.Begin + from, std::min(kMapStretch, State.Length - from), MADV_DONTNEED);
      }
      if (passed == kOver) return;
      State.Passed.wait(passed, std::memory_order_acquire);
    }
  }

  std::shared_ptr<TState> state_;
  bool crewed_ = false;
};

// Goes on from At (an item of the true walk in Walk's stretch) as the plain walk would, with
// Walk's runs: steps over items itself until it meets Walk's own walk, then adds up its runs'
// times. True when it met it, with At just behind the item that reached the stop or at the
// stretch's exit; false where the caller steps on itself (the stop came first, or At passed
// Walk's first items without meeting them).
bool FollowStretch(const std::uint8_t* Base, const TStretchWalk& Walk, TWalkPoint& At, double StopMs,
                   std::int64_t Until) {
  std::size_t start = 0;  // the first of Walk's starts not behind At
  mp3step::TItemStepper stepper;
  for (;;) {
    while (start < Walk.StartCount && Walk.Starts[start].Offset < At.Offset) ++start;
    if (start == Walk.StartCount) return false;
    if (Walk.Starts[start].Offset == At.Offset) break;
    if (At.Offset >= Until) return false;
    TMp3ItemKind kind;
    std::int64_t bytes;
    At.ElapsedMs += stepper.Step(Base + At.Offset, kind, bytes);
    At.Offset += bytes;
    if (!(At.ElapsedMs < StopMs)) return false;
  }
  const std::uint32_t item = Walk.Starts[start].Item;
  for (const TStretchWalk::TRun& run : Walk.Runs) {
    if (run.FirstItem + run.Items <= item) continue;
    const std::uint32_t skip = item > run.FirstItem ? item - run.FirstItem : 0;
    if (run.DurationMs == 0) continue;
    for (std::uint32_t k = skip; k < run.Items; ++k) {
      At.ElapsedMs += run.DurationMs;
      if (!(At.ElapsedMs < StopMs)) {
        // The frame that reached the stop: its end, stepped to from the run's first item.
        mp3step::TItemStepper again;
        std::int64_t offset = run.Offset;
        for (std::uint32_t i = 0; i <= k; ++i) {
          TMp3ItemKind kind;
          std::int64_t bytes;
          again.Step(Base + offset, kind, bytes);
          offset += bytes;
        }
        At.Offset = offset;
        return true;
      }
    }
  }
  At.Offset = Walk.Exit;
  return true;
}

// Steps from At as the plain walk does, over the file's bytes up to Until, mapped, with Helpers
// threads walking ahead when the stretch is long enough to gain; past StopMs, walks on into a
// cut's Range when one is given. False, with At and the Range as they were, when the file could
// not be mapped or shrank meanwhile.
bool WalkMapped(int Fd, std::int64_t Size, TWalkPoint& At, double StopMs, std::int64_t Until,
                unsigned Helpers, const TRangeSink* Range) {
  if (!GuardAgainstBus()) return false;
  const auto page = static_cast<std::int64_t>(::sysconf(_SC_PAGESIZE));
  if (page <= 0) return false;
  const std::int64_t from = At.Offset / page * page;
  const std::int64_t to = std::min(Size, Until + kProbe);  // the probe of an item before Until
  if (to <= At.Offset) return false;
  const auto length = static_cast<std::size_t>(to - from);
  void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, Fd, from);
  if (mapped == MAP_FAILED) return false;
  const auto* base = static_cast<const std::uint8_t*>(mapped) - from;  // base + offset: the byte at offset
  TMapGuard guard(mapped, length);
  volatile bool walked = false;
  TWalkPoint at = At;
  std::vector<TMp3Extent> runs;  // the Range's, until the walk is known to be whole
  TMapCrew crew(static_cast<std::uint8_t*>(mapped), length, from, Until, Helpers);
  t_guard = &guard;
  if (sigsetjmp(guard.Env, 1) == 0) {
    TWalkPoint now = At;
    mp3step::TItemStepper stepper;
    TMp3ItemKind kind;
    std::int64_t bytes;
    const auto step = [&] {
      now.ElapsedMs += stepper.Step(base + now.Offset, kind, bytes);
      now.Offset += bytes;
    };
    // Stretch by stretch: over a thread's walk of it when one was taken, else item by item.
    std::size_t behind = 0;  // stretches the walk is past
    while (now.Offset < Until && now.ElapsedMs < StopMs) {
      const std::size_t stretch = static_cast<std::size_t>(now.Offset - from) / kMapStretch;
      const std::int64_t end = std::min(from + static_cast<std::int64_t>((stretch + 1) * kMapStretch), Until);
      const TStretchWalk* walk = crew.Take(stretch);
      if (walk == nullptr || !FollowStretch(base, *walk, now, StopMs, Until)) {
        while (now.Offset < end && now.ElapsedMs < StopMs) step();
      }
      const std::size_t past = static_cast<std::size_t>(now.Offset - from) / kMapStretch;
      if (past > behind) crew.Passed(behind = past);
    }
    while (Range != nullptr && now.Offset < Until && now.ElapsedMs < Range->EndMs) {
      const std::int64_t item = now.Offset;
      step();
      if (kind == TMp3ItemKind::Frame) AppendExtent(runs, item, bytes);
    }
    at = now;
    walked = true;
  }
  t_guard = nullptr;
  crew.Release();
  // The bytes lost from the file's last page read as zeros, without a fault.
  struct stat st {};
  const bool whole = walked && ::fstat(Fd, &st) == 0 && st.st_size >= to;
  if (!whole) return false;
  At = at;
  for (const TMp3Extent& run : runs) AppendExtent(*Range->Runs, run.Offset, run.Bytes);
  return true;
}
#endif

// SkipItemsAhead with the reader of the plain walk given, so that a caller walks on in its block.
// A walk over the file mapped into memory also takes on as much of a cut's Range as the mapping
// holds, which it then maps too: reading the range again would cost more.
TWalkPoint Skip(const TStream& Source, TBlockWalker& In, TWalkPoint From, double StopMs,
                const TSkipAheadOptions& Options, const TRangeSink* Range = nullptr) {
  const std::int64_t limit = In.Limit();
  TWalkPoint at = From;
  const auto blockBytes = static_cast<std::int64_t>(std::max<std::size_t>(Options.BlockBytes, 1));
  // Below this the slices cost more in threads than they save.
  const std::int64_t minSliced = 2 * blockBytes;
  // The first stretch on this thread alone, in reads that grow: a stop there starts no thread
  // and maps nothing.
  const std::int64_t quietEnd =
      From.Offset +
      static_cast<std::int64_t>(Options.Workers == 0 ? Options.MappedQuietBytes : Options.QuietBytes);
  WalkPlain(In, at, StopMs, quietEnd);
  while (at.Offset < limit && at.ElapsedMs < StopMs) {
    if (at.Offset < quietEnd) return at;  // the source shrank
    if (limit - at.Offset < minSliced) {
      WalkPlain(In, at, StopMs, limit);  // too little left for threads
      return at;
    }
    // Where the stop lies, at the rate of the bytes walked so far, with a margin: the threads
    // read little past it, and a guess that falls short only means another round.
    const double walkedMs = at.ElapsedMs - From.ElapsedMs;
    const double bytesPerMs = walkedMs > 0 ? static_cast<double>(at.Offset - From.Offset) / walkedMs : 0;
    const auto reachFor = [&](double Ms) {
      const double guess = std::min(
          bytesPerMs > 0 ? (Ms - at.ElapsedMs) * bytesPerMs * 1.05 + blockBytes : static_cast<double>(limit),
          static_cast<double>(limit - at.Offset));
      return std::min(limit, at.Offset + std::max(static_cast<std::int64_t>(guess), minSliced));
    };
    const std::int64_t until = reachFor(StopMs);
    if (Options.Workers == 0) {
#ifdef BREVANTO_MAPPED_WALK
      const auto* file = dynamic_cast<const TFileStream*>(&Source);
      if (file != nullptr && file->CanReadAt() &&
          WalkMapped(file->Handle(), Source.Size(), at, StopMs,
                     Range != nullptr ? std::max(until, reachFor(Range->EndMs)) : until,
                     Options.MappedWalkers, Range))
        continue;
#endif
      WalkPlain(In, at, StopMs, limit);
      return at;
    }
    if (!WalkSliced(Source, at, StopMs, until, limit, Options)) return at;
  }
  return at;
}

}  // namespace

TWalkPoint SkipItemsAhead(const TStream& Source, TWalkPoint From, double StopMs,
                          const TSkipAheadOptions& Options) {
  TBlockWalker in(Source, Options.BlockBytes);
  return Skip(Source, in, From, StopMs, Options);
}

TWalkPoint FindFrameRuns(const TStream& Source, TWalkPoint From, double StartMs, double EndMs,
                         std::vector<TMp3Extent>& Runs, const TSkipAheadOptions& Options) {
  TBlockWalker in(Source, Options.BlockBytes);
  const TRangeSink range{EndMs, &Runs};
  TWalkPoint at = Skip(Source, in, From, std::min(StartMs, EndMs), Options, &range);
  if (at.ElapsedMs < StartMs) return at;  // the limit or a shrunk end came first
  // On from where the skip left the range, if it took any of it on.
  WalkPlain(in, at, EndMs, in.Limit(), [&Runs](const TMp3Item& item) {
    if (item.Kind == TMp3ItemKind::Frame) AppendExtent(Runs, item.Offset, item.Bytes);
  });
  return at;
}

TWalkPoint WalkItemsInBlocks(const TStream& Source, TWalkPoint From,
                             const std::function<void(const TMp3Item&)>& OnItem, std::size_t BlockBytes) {
  TBlockWalker in(Source, BlockBytes);
  WalkPlain(in, From, std::numeric_limits<double>::infinity(), in.Limit(), OnItem);
  return From;
}
