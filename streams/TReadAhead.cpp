#include "TReadAhead.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "TStream.h"
#include "TWorkerPool.h"

namespace {

// Blocks given back by finished streams, for the next one: a fresh block costs a page fault per
// page on first touch, which on some VMs is dearer than reading the block. A block is handed out
// for any size between half its own and its own. Bounded, any thread.
class TBlockPool {
 public:
  std::unique_ptr<char[]> Take(std::size_t Size, std::size_t& Capacity) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->size >= Size && it->size / 2 <= Size) {
          std::unique_ptr<char[]> data = std::move(it->data);
          Capacity = it->size;
          free_.erase(it);
          return data;
        }
      }
    }
    // A little over the size, so that the blocks of a file stream and those of a skip, which
    // hold a few bytes more, can stand in for each other.
    Capacity = Size + kSlack;
    return std::make_unique_for_overwrite<char[]>(Capacity);
  }
  void Give(std::unique_ptr<char[]> Data, std::size_t Size) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.size() < kKeep) free_.push_back({Size, std::move(Data)});
  }

 private:
  static constexpr std::size_t kKeep = 64;  // the rings of a file stream and of a skip at once
  static constexpr std::size_t kSlack = 4096;
  struct TFree {
    std::size_t size;
    std::unique_ptr<char[]> data;
  };
  std::mutex mutex_;
  std::vector<TFree> free_;
};

TBlockPool& Pool() {
  static TBlockPool pool;
  return pool;
}

}  // namespace

TReadAhead::TReadAhead(const TStream& Source, std::int64_t Size, std::size_t BlockSize, std::size_t Blocks,
                       unsigned Workers, std::size_t Overlap, TBlockTask Task)
    : source_(Source),
      size_(Size),
      blockSize_(BlockSize),
      overlap_(Overlap),
      task_(std::move(Task)),
      slots_(std::max<std::size_t>(Blocks, 2)) {
  for (TSlot& slot : slots_) slot.data = Pool().Take(blockSize_ + overlap_, slot.capacity);
  workersLeft_ = std::make_shared<std::latch>(Workers);
  for (unsigned i = 0; i < Workers; ++i) {
    try {
      TWorkerPool::Shared().Run([this, left = workersLeft_] {
        Work();
        left->count_down();
      });
    } catch (const std::system_error&) {
      // Fewer workers only means more blocks read by BlockAt itself.
      workersLeft_->count_down(Workers - i);
      break;
    }
  }
}

TReadAhead::~TReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  workersLeft_->wait();
  for (TSlot& slot : slots_) Pool().Give(std::move(slot.data), slot.capacity);
}

void TReadAhead::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    if (TSlot* job = NextJob()) {
      Fill(*job, lock);
    } else {
      ++idle_;
      work_.wait(lock);
      --idle_;
    }
  }
}

TReadAhead::TSlot* TReadAhead::NextJob() {
  TSlot* best = nullptr;
  for (TSlot& slot : slots_) {
    if (slot.want >= current_ && slot.want != slot.have && !slot.busy &&
        (best == nullptr || slot.want < best->want))
      best = &slot;
  }
  return best;
}

void TReadAhead::Fill(TSlot& Slot, std::unique_lock<std::mutex>& Lock) {
  const std::int64_t index = Slot.want;
  Slot.busy = true;
  Lock.unlock();
  // Only this thread touches the slot's bytes until busy is cleared under the lock.
  const std::int64_t start = index * static_cast<std::int64_t>(blockSize_);
  const std::size_t want = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(blockSize_ + overlap_), size_ - start));
  std::size_t length = 0;
  bool failed = false;
  std::exception_ptr error;
  try {
    length = source_.ReadAt(Slot.data.get(), want, start);  // short when the file shrank under us
  } catch (const EStreamError&) {
    failed = true;
    error = std::current_exception();
  }
  if (!failed && task_)
    task_(TBlock{start, Slot.data.get(), length, static_cast<std::size_t>(&Slot - slots_.data())});
  Lock.lock();
  Slot.busy = false;
  Slot.have = index;
  Slot.failed = failed;
  Slot.error = error;
  Slot.length = length;
  // Blocks finish out of order; only the one BlockAt waits for is worth waking it.
  if (index == awaited_) done_.notify_one();
}

void TReadAhead::MoveRing(std::int64_t First) {
  first_ = First;
  const auto count = static_cast<std::int64_t>(slots_.size());
  for (std::int64_t b = First; b < First + count; ++b) {
    slots_[static_cast<std::size_t>(b % count)].want =
        b * static_cast<std::int64_t>(blockSize_) < size_ ? b : -1;
  }
}

TReadAhead::TBlock TReadAhead::BlockAt(std::int64_t Offset) {
  const std::int64_t index = Offset / static_cast<std::int64_t>(blockSize_);
  std::unique_lock<std::mutex> lock(mutex_);
  current_ = index;
  // The block before stays: a walker steps back a few bytes over a block's start now and then.
  if (first_ < 0 || index < first_ || index > first_ + 1) MoveRing(std::max<std::int64_t>(index - 1, 0));
  TSlot& slot = slots_[static_cast<std::size_t>(index % static_cast<std::int64_t>(slots_.size()))];
  // Waking a thread costs more than reading a block on some VMs, so idle workers are woken only
  // once half the ring waits to be read, and then read it in one go.
  if (idle_ > 0) {
    std::size_t jobs = 0;
    for (const TSlot& s : slots_) jobs += s.want >= current_ && s.want != s.have && !s.busy;
    if (jobs * 2 >= slots_.size()) work_.notify_all();
  }
  while (slot.have != index || slot.busy) {
    if (!slot.busy) {
      Fill(slot, lock);  // nobody has started on it: faster to read it here than to wait
    } else if (TSlot* job = NextJob()) {
      Fill(*job, lock);  // read a later block rather than sleep and wait to be woken
    } else {
      awaited_ = index;
      done_.wait(lock);
      awaited_ = -1;
    }
  }
  if (slot.failed) {
    slot.have = -1;  // tried again when asked again, as a plain read would be
    if (slot.error) std::rethrow_exception(std::exchange(slot.error, nullptr));
    throw EReadError();
  }
  return TBlock{index * static_cast<std::int64_t>(blockSize_), slot.data.get(), slot.length,
                static_cast<std::size_t>(&slot - slots_.data())};
}
