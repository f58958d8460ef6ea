#include "TReadAhead.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "TStream.h"

namespace {

// Blocks given back by finished streams, for the next one: a fresh block costs a page fault per
// page on first touch, which on some VMs is dearer than reading the block. Bounded, any thread.
class TBlockPool {
 public:
  std::unique_ptr<char[]> Take(std::size_t Size) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->size == Size) {
          std::unique_ptr<char[]> data = std::move(it->data);
          free_.erase(it);
          return data;
        }
      }
    }
    return std::make_unique_for_overwrite<char[]>(Size);
  }
  void Give(std::unique_ptr<char[]> Data, std::size_t Size) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.size() < kKeep) free_.push_back({Size, std::move(Data)});
  }

 private:
  static constexpr std::size_t kKeep = 32;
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

unsigned TReadAhead::DefaultWorkers() {
  // Measured: three beat one even on two CPUs, as a worker copies into a cold block more slowly
  // than the reader walks it.
  return 3;
}

TReadAhead::TReadAhead(int Fd, std::int64_t Size, std::size_t BlockSize, std::size_t Blocks, unsigned Workers)
    : fd_(Fd), size_(Size), blockSize_(BlockSize), slots_(std::max<std::size_t>(Blocks, 2)) {
  for (TSlot& slot : slots_) slot.data = Pool().Take(blockSize_);
  try {
    for (unsigned i = 0; i < Workers; ++i) workers_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // Fewer workers only means more blocks read by BlockAt itself.
  }
}

TReadAhead::~TReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  for (TSlot& slot : slots_) Pool().Give(std::move(slot.data), blockSize_);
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
    if (slot.want >= current_ && slot.want != slot.have && !slot.busy && (best == nullptr || slot.want < best->want))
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
  const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(blockSize_, size_ - start));
  std::size_t length = 0;
  bool failed = false;
  while (length < want) {
    const ssize_t got = ::pread(fd_, Slot.data.get() + length, want - length, start + static_cast<std::int64_t>(length));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      failed = true;
      break;
    }
    if (got == 0) break;  // the file shrank under us
    length += static_cast<std::size_t>(got);
  }
  Lock.lock();
  Slot.busy = false;
  Slot.have = index;
  Slot.failed = failed;
  Slot.length = length;
  done_.notify_all();
}

void TReadAhead::MoveRing(std::int64_t First) {
  first_ = First;
  const auto count = static_cast<std::int64_t>(slots_.size());
  for (std::int64_t b = First; b < First + count; ++b) {
    slots_[static_cast<std::size_t>(b % count)].want = b * static_cast<std::int64_t>(blockSize_) < size_ ? b : -1;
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
    } else {
      done_.wait(lock);
    }
  }
  if (slot.failed) {
    slot.have = -1;  // tried again when asked again, as a plain read would be
    throw EReadError();
  }
  return TBlock{index * static_cast<std::int64_t>(blockSize_), slot.data.get(), slot.length};
}
