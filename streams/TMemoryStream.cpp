/*
 * Moves bytes between callers and one growing vector, and fills that vector from a whole file.
 * Read and Write share position_ and advance it, while ReadAt takes its own offset and leaves
 * position_ alone. A load opens the file first, so its size can be checked against available
 * memory before the vector is allocated.
 */
#include "TMemoryStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "TFileStream.h"

TMemoryStream::TMemoryStream(const void* Bytes, std::size_t Count)
    : data_(static_cast<const std::uint8_t*>(Bytes), static_cast<const std::uint8_t*>(Bytes) + Count) {}

std::size_t TMemoryStream::Read(void* Buffer, std::size_t Count) {
  // This test must come first: past the end, the subtraction below would go negative and turn into
  // a huge unsigned count.
  if (position_ >= Size() || Count == 0) return 0;
  const std::size_t n = std::min<std::size_t>(Count, static_cast<std::size_t>(Size() - position_));
  std::memcpy(Buffer, data_.data() + position_, n);
  position_ += static_cast<std::int64_t>(n);
  return n;
}

std::size_t TMemoryStream::ReadAt(void* Buffer, std::size_t Count, std::int64_t Offset) const {
  if (Offset < 0 || Offset >= Size() || Count == 0) return 0;
  const std::size_t n = std::min<std::size_t>(Count, static_cast<std::size_t>(Size() - Offset));
  std::memcpy(Buffer, data_.data() + Offset, n);
  return n;
}

void TMemoryStream::Write(const void* Buffer, std::size_t Count) {
  if (Count == 0) return;
  // With 10 bytes held and position_ at 8, writing 5 gives end 13: two bytes are overwritten and
  // three added. Growing may move the storage, which invalidates pointers View returned earlier.
  const std::size_t end = static_cast<std::size_t>(position_) + Count;
  if (end > data_.size()) data_.resize(end);  // a gap after a seek past the end reads as zeros
  std::memcpy(data_.data() + position_, Buffer, Count);
  position_ = static_cast<std::int64_t>(end);
}

std::optional<std::uint64_t> AvailableMemoryBytes() {
  std::FILE* info = std::fopen("/proc/meminfo", "re");
  if (info == nullptr) return std::nullopt;
  std::optional<std::uint64_t> available;
  char line[256];
  unsigned long long kib = 0;
  while (std::fgets(line, sizeof line, info) != nullptr) {
    // Lines with another label convert nothing and are skipped.
    if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
      available = std::uint64_t{kib} * 1024;
      break;
    }
  }
  std::fclose(info);
  return available;
}

void RequireRoomToLoad(const std::string& FileName, std::int64_t Size, unsigned Copies) {
  const auto needed = static_cast<std::uint64_t>(std::max<std::int64_t>(Size, 0)) * std::max(Copies, 1u);
  // An unknown amount refuses nothing, and an exact fit passes.
  if (const auto available = AvailableMemoryBytes(); available && needed > *available)
    throw ETooLargeError(FileName, needed, *available);
}

void TMemoryStream::LoadFromFile(const std::string& FileName, unsigned Copies) {
  TFileStream file(FileName, TFileStream::fmOpenRead);
  RequireRoomToLoad(FileName, file.Size(), Copies);
  // Filled apart from data_, so a failed read leaves the old content and position intact.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.Size()));
  file.ReadBuffer(bytes.data(), bytes.size());
  data_ = std::move(bytes);
  position_ = 0;
}
