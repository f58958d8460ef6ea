#pragma once
// A stream over bytes held in memory, growing as it is written. Used for pieces cut in memory
// (tests, the fuzz target) and wherever a whole file is held. Owned by its creator; one thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TStream.h"

// A file refused for loading whole: "FILE: too large to load (N MB; M MB of memory available)".
struct ETooLargeError : EStreamError {
  ETooLargeError(const std::string& FileName, std::uint64_t NeededBytes, std::uint64_t AvailableBytes)
      : EStreamError(FileName + ": too large to load (" + std::to_string(NeededBytes >> 20) + " MB; " +
                     std::to_string(AvailableBytes >> 20) + " MB of memory available)") {}
};

// The memory the system could give this process now without swapping (MemAvailable), or
// nothing where it does not say.
std::optional<std::uint64_t> AvailableMemoryBytes();

// Refuses, before any of it is read, a file of Size bytes of which the caller would hold Copies
// copies at once, when they would not fit into the available memory. \throws ETooLargeError
void RequireRoomToLoad(const std::string& FileName, std::int64_t Size, unsigned Copies = 1);

class TMemoryStream final : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<std::uint8_t> Bytes) : data_(std::move(Bytes)) {}
  TMemoryStream(const void* Bytes, std::size_t Count);

  std::size_t Read(void* Buffer, std::size_t Count) override;
  void Write(const void* Buffer, std::size_t Count) override;
  std::int64_t Size() const override { return static_cast<std::int64_t>(data_.size()); }
  const std::uint8_t* View(std::size_t& Available) override {
    Available = position_ < Size() ? static_cast<std::size_t>(Size() - position_) : 0;
    return Available > 0 ? data_.data() + position_ : nullptr;
  }

  bool CanReadAt() const override { return true; }
  std::size_t ReadAt(void* Buffer, std::size_t Count, std::int64_t Offset) const override;

  const std::vector<std::uint8_t>& Bytes() const { return data_; }
  // The bytes moved out, no copy made; the stream is left empty at 0.
  std::vector<std::uint8_t> TakeBytes() {
    position_ = 0;
    std::vector<std::uint8_t> bytes;
    bytes.swap(data_);
    return bytes;
  }
  // Replaces the content with a whole file and moves to 0. Copies: how many copies of the bytes
  // the caller will hold at once; the load is refused before it starts when that many would not
  // fit into the memory the system has available, rather than failing on the way.
  // \throws EFOpenError, EReadError, ETooLargeError
  void LoadFromFile(const std::string& FileName, unsigned Copies = 1);

 private:
  std::vector<std::uint8_t> data_;
};
