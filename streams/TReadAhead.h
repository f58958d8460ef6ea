#pragma once
// Reads a stream ahead of a consumer that reads it forward: a few worker threads fill a small ring
// of blocks with the stream's ReadAt while the consumer works on the blocks already read, so
// copying out of the page cache runs beside the consumer. A task given to the constructor runs
// on each block right after it is read, on the thread that read it, for work that needs only
// that block. BlockAt is called from one thread only; the workers are private and joined by the
// destructor. The workers are threads of TWorkerPool::Shared, lent for the object's life.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <vector>

class TStream;

class TReadAhead {
 public:
  struct TBlock {
    std::int64_t Start = 0;  // file offset of Data[0], a multiple of the block size
    const char* Data = nullptr;
    std::size_t Length = 0;  // the block and its overlap; short at the end, or where the file shrank
    std::size_t Slot = 0;    // which of the ring's blocks holds it, 0 <= Slot < Blocks
  };
  // Runs on each block read without an error, before BlockAt hands it out; must not throw.
  using TBlockTask = std::function<void(const TBlock& Block)>;

  // Source (which must offer ReadAt) outlives the object. Size is its size at open; nothing at or
  // beyond it is read. With Workers 0 every block is read by BlockAt itself. Each block holds
  // Overlap bytes more than BlockSize where the stream has them: the first bytes of the next
  // block, for a task that looks a little past its block's end.
  TReadAhead(const TStream& Source, std::int64_t Size, std::size_t BlockSize, std::size_t Blocks,
             unsigned Workers, std::size_t Overlap = 0, TBlockTask Task = {});
  ~TReadAhead();
  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;

  // The block holding Offset (0 <= Offset < Size), waiting for it or reading it when no worker has
  // started on it. The ring then reaches from the block before it to Blocks - 2 blocks after it;
  // asking outside that (back, or far forward) drops what was read ahead. The bytes stay valid
  // until the next call. \throws EReadError when the system failed to read the block
  TBlock BlockAt(std::int64_t Offset);

 private:
  struct TSlot {
    std::unique_ptr<char[]> data;
    std::size_t capacity = 0;
    std::int64_t want = -1;    // block the slot is to hold; -1 none
    std::int64_t have = -1;    // block its bytes belong to; -1 none
    bool busy = false;         // a thread is reading into it
    bool failed = false;       // reading `have` failed
    std::exception_ptr error;  // with this
    std::size_t length = 0;
  };

  void Work();
  TSlot* NextJob();  // lowest wanted block at or after the consumer's that nobody reads yet
  void Fill(TSlot& Slot, std::unique_lock<std::mutex>& Lock);
  void MoveRing(std::int64_t First);

  const TStream& source_;
  const std::int64_t size_;
  const std::size_t blockSize_;
  const std::size_t overlap_;
  const TBlockTask task_;
  std::mutex mutex_;
  std::condition_variable work_;  // a slot wants a block, or stop
  std::condition_variable done_;  // the block BlockAt waits for was read
  std::int64_t awaited_ = -1;     // that block; -1 none
  std::vector<TSlot> slots_;      // block b lives in slot b % size
  std::int64_t first_ = -1;       // the ring holds blocks [first_, first_ + slots_.size())
  std::int64_t current_ = 0;      // the block last asked for
  unsigned idle_ = 0;             // workers waiting for work_
  bool stop_ = false;
  // Counts the workers down as they leave; shared with them, as the last one still touches it
  // when the destructor may already go on.
  std::shared_ptr<std::latch> workersLeft_;  // last member: set when everything else is set up
};
