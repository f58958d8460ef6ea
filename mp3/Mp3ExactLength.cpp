#include "Mp3ExactLength.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Mp3ItemStep.h"
#include "TMp3FrameHeader.h"

namespace {

constexpr std::size_t kBlockBytes = 1 << 20;
constexpr std::int64_t kId3v1Bytes = 128;

// All eleven sync bits, a known version, Layer III, no CRC (it would move an info tag), a
// bitrate from the table (free format has none) and no reserved sample rate or emphasis.
bool IsPlainLayer3Header(const std::uint8_t* b) {
  const int bitrateIndex = b[2] >> 4;
  return b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && ((b[1] >> 3) & 3) != 1 && ((b[1] >> 1) & 3) == 1 &&
         (b[1] & 1) == 1 && bitrateIndex != 0 && bitrateIndex != 15 && ((b[2] >> 2) & 3) != 3 &&
         (b[3] & 3) != 2;
}

// Frames of one stream keep their version, layer, CRC flag, sample rate and channel mode.
bool SameFormat(const std::uint8_t* a, const std::uint8_t* b) {
  return a[1] == b[1] && ((a[2] ^ b[2]) & 0x0C) == 0 && ((a[3] ^ b[3]) & 0xC0) == 0;
}

// Reads the source in large blocks; Need bytes at Offset, or null where the source ends first.
class TBlockReader {
 public:
  explicit TBlockReader(const TStream& Source) : source_(Source), size_(Source.Size()), block_(kBlockBytes) {}
  std::int64_t Size() const { return size_; }
  const std::uint8_t* At(std::int64_t Offset, std::size_t Need) {
    if (Offset < start_ ||
        Offset + static_cast<std::int64_t>(Need) > start_ + static_cast<std::int64_t>(length_)) {
      if (Offset < 0 || Offset + static_cast<std::int64_t>(Need) > size_) return nullptr;
      const auto want = static_cast<std::size_t>(std::min<std::int64_t>(kBlockBytes, size_ - Offset));
      length_ = source_.ReadAt(block_.data(), want, Offset);
      start_ = Offset;
      if (length_ < Need) return nullptr;  // the file shrank
    }
    return block_.data() + (Offset - start_);
  }

 private:
  const TStream& source_;
  std::int64_t size_;
  std::vector<std::uint8_t> block_;
  std::int64_t start_ = 0;
  std::size_t length_ = 0;
};

}  // namespace

std::optional<TMp3ExactLength> FindExactMp3Length(const TStream& Source) {
  TBlockReader in(Source);
  std::int64_t at = 0;
  const std::uint8_t* p = in.At(0, 10);
  if (p == nullptr) return std::nullopt;
  if (mp3step::IsId3(p)) {
    // Only a well-formed ID3v2 header is sure to be skipped by its size.
    if (p[3] < 2 || p[3] > 4 || p[4] == 0xFF || ((p[6] | p[7] | p[8] | p[9]) & 0x80) != 0)
      return std::nullopt;
    const bool footer = p[3] == 4 && (p[5] & 0x10) != 0;
    at = 10 + mp3step::Id3Size(p + 6) + (footer ? 10 : 0);
  }

  p = in.At(at, TMp3FrameHeader::kInfoProbeBytes);
  TMp3FrameHeader header;
  if (p == nullptr || !IsPlainLayer3Header(p) || !TMp3FrameHeader::Decode(p, header)) return std::nullopt;
  std::uint8_t first[4];
  std::memcpy(first, p, 4);
  std::uint64_t frames = 1;
  if (header.IsInfoFrame(p, TMp3FrameHeader::kInfoProbeBytes)) {
    // A frame too short for the tag's flags might be taken for audio after all.
    if (header.LengthBytes < header.InfoTagOffset() + 8) return std::nullopt;
    frames = 0;
  }
  at += header.LengthBytes;

  while (at < in.Size()) {
    if (in.Size() - at == kId3v1Bytes) {
      p = in.At(at, 3);
      if (p != nullptr && std::memcmp(p, "TAG", 3) == 0) break;
      return std::nullopt;
    }
    p = in.At(at, 4);
    if (p == nullptr || !IsPlainLayer3Header(p) || !SameFormat(first, p) ||
        !TMp3FrameHeader::Decode(p, header))
      return std::nullopt;
    at += header.LengthBytes;
    ++frames;
  }
  if (at > in.Size() || frames == 0) return std::nullopt;  // the last frame is cut short
  return TMp3ExactLength{frames * static_cast<std::uint64_t>(header.Samples), header.SampleRateHz,
                         header.Mono ? 1 : 2};
}
