#pragma once
// Reads a file ahead of a consumer that reads it forward: a few worker threads fill a small ring
// of blocks with pread while the consumer works on the blocks already read, so copying out of the
// page cache runs beside the consumer. Owned by one TFileStream; BlockAt is called from that
// stream's thread only, the workers are private and joined by the destructor.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TReadAhead {
 public:
  struct TBlock {
    std::int64_t Start = 0;  // file offset of Data[0], a multiple of the block size
    const char* Data = nullptr;
    std::size_t Length = 0;  // short at the file's end, or when the file shrank after opening
  };

  // Fd stays open and owned by the caller for the object's life. Size is the file's size at open;
  // nothing at or beyond it is read. With Workers 0 every block is read by BlockAt itself.
  TReadAhead(int Fd, std::int64_t Size, std::size_t BlockSize, std::size_t Blocks, unsigned Workers);
  ~TReadAhead();
  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;

  // The block holding Offset (0 <= Offset < Size), waiting for it or reading it when no worker has
  // started on it. The ring then reaches from the block before it to Blocks - 2 blocks after it;
  // asking outside that (back, or far forward) drops what was read ahead. The bytes stay valid
  // until the next call. \throws EReadError when the system failed to read the block
  TBlock BlockAt(std::int64_t Offset);

  // Workers worth starting beside one consumer on this machine.
  static unsigned DefaultWorkers();

 private:
  struct TSlot {
    std::unique_ptr<char[]> data;
    std::int64_t want = -1;  // block the slot is to hold; -1 none
    std::int64_t have = -1;  // block its bytes belong to; -1 none
    bool busy = false;       // a thread is reading into it
    bool failed = false;     // reading `have` failed
    std::size_t length = 0;
  };

  void Work();
  TSlot* NextJob();  // lowest wanted block at or after the consumer's that nobody reads yet
  void Fill(TSlot& Slot, std::unique_lock<std::mutex>& Lock);
  void MoveRing(std::int64_t First);

  const int fd_;
  const std::int64_t size_;
  const std::size_t blockSize_;
  std::mutex mutex_;
  std::condition_variable work_;  // a slot wants a block, or stop
  std::condition_variable done_;  // a block was read
  std::vector<TSlot> slots_;      // block b lives in slot b % size
  std::int64_t first_ = -1;       // the ring holds blocks [first_, first_ + slots_.size())
  std::int64_t current_ = 0;      // the block last asked for
  unsigned idle_ = 0;  // workers waiting for work_
  bool stop_ = false;
  std::vector<std::thread> workers_;  // last member: started when everything else is set up
};
