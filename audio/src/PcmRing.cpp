/*
 * Moves bytes through a circular buffer with two counters that grow until Reset; each copy's
 * offset is a counter modulo the capacity, which must not be zero.
 */
#include "PcmRing.h"

#include <algorithm>
#include <cstring>

namespace AudioLib::detail {

PcmRing::PcmRing(std::size_t capacity) : buffer_(capacity) {}

// After the call the fill can only shrink for the pushing side and only grow for the popping side.
std::size_t PcmRing::Readable() const {
  return static_cast<std::size_t>(head_.load(std::memory_order_acquire) -
                                  tail_.load(std::memory_order_acquire));
}

std::size_t PcmRing::Writable() const { return buffer_.size() - Readable(); }

std::size_t PcmRing::Push(const void* data, std::size_t bytes) {
  const std::uint64_t head = head_.load(std::memory_order_relaxed);
  const std::uint64_t tail = tail_.load(std::memory_order_acquire);
  const std::size_t n = std::min(bytes, buffer_.size() - static_cast<std::size_t>(head - tail));
  const std::size_t at = static_cast<std::size_t>(head % buffer_.size());
  // With capacity 8, head 6 and n 5, two bytes go to offset 6 and three to offset 0.
  const std::size_t first = std::min(n, buffer_.size() - at);
  const auto* src = static_cast<const std::uint8_t*>(data);
  std::memcpy(buffer_.data() + at, src, first);
  std::memcpy(buffer_.data(), src + first, n - first);
  // Stored after the copies, so a Pop that sees the new head also sees the bytes.
  head_.store(head + n, std::memory_order_release);
  return n;
}

std::size_t PcmRing::Pop(void* dst, std::size_t bytes) {
  const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
  const std::uint64_t head = head_.load(std::memory_order_acquire);
  const std::size_t n = std::min(bytes, static_cast<std::size_t>(head - tail));
  const std::size_t at = static_cast<std::size_t>(tail % buffer_.size());
  const std::size_t first = std::min(n, buffer_.size() - at);
  auto* out = static_cast<std::uint8_t*>(dst);
  std::memcpy(out, buffer_.data() + at, first);
  std::memcpy(out + first, buffer_.data(), n - first);
  // Stored any earlier, this would let Push overwrite bytes still being copied out.
  tail_.store(tail + n, std::memory_order_release);
  return n;
}

void PcmRing::Reset() {
  head_.store(0, std::memory_order_release);
  tail_.store(0, std::memory_order_release);
}

}  // namespace AudioLib::detail
