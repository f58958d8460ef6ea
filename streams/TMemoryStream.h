#pragma once
// A stream over bytes held in memory, growing as it is written. Used for pieces cut in memory
// (tests, the fuzz target) and wherever a whole file is held. Owned by its creator; one thread.

#include <cstdint>
#include <string>
#include <vector>

#include "TStream.h"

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
  // Replaces the content with a whole file and moves to 0. \throws EFOpenError, EReadError
  void LoadFromFile(const std::string& FileName);

 private:
  std::vector<std::uint8_t> data_;
};
