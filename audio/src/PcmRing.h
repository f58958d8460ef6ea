#pragma once
// A fixed-size single-producer/single-consumer byte ring between a playback channel's feeder thread
// (Push) and the sound server's write callback (Pop). Neither side locks or allocates; Reset is only
// called while both sides are held still by their owners.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace AudioLib::detail {

class PcmRing {
 public:
  explicit PcmRing(std::size_t capacity);

  std::size_t Capacity() const { return buffer_.size(); }
  std::size_t Readable() const;
  std::size_t Writable() const;
  // Copies in at most Writable() bytes; returns the count copied.
  std::size_t Push(const void* data, std::size_t bytes);
  // Copies out at most Readable() bytes; returns the count copied.
  std::size_t Pop(void* dst, std::size_t bytes);
  void Reset();

 private:
  std::vector<std::uint8_t> buffer_;
  // Running totals; their difference is the fill. Each is written by one side only.
  std::atomic<std::uint64_t> head_{0};  // bytes pushed
  std::atomic<std::uint64_t> tail_{0};  // bytes popped
};

}  // namespace AudioLib::detail
