#pragma once
// One step of the frame walk over bytes held in memory: what item starts there and how far it
// reaches. The one stepper of every walk (Mp3Walk.h), whichever way it reads, so that all of them
// step alike to the byte. Internal to brevanto_mp3; any thread.

#include <cstdint>

#include "TMp3FrameHeader.h"
#include "TMp3Item.h"

namespace mp3step {

inline bool IsId3(const std::uint8_t* b) { return b[0] == 'I' && b[1] == 'D' && b[2] == '3'; }

// The tag's size after its 10-byte header, 7 bits a byte; a footer (ID3v2.4) is not included.
inline std::int64_t Id3Size(const std::uint8_t s[4]) {
  return (std::int64_t{s[0] & 0x7F} << 21) | (std::int64_t{s[1] & 0x7F} << 14) |
         (std::int64_t{s[2] & 0x7F} << 7) | std::int64_t{s[3] & 0x7F};
}

// Steps a walk item after item. A file is mostly one long run of frames that share their header
// but for the padding bit; the run's header is decoded once, and each of its frames costs a
// compare, a table look-up and the info test, inline. One object per walk; any thread.
class TItemStepper {
 public:
  // End: the size the stream states. A frame that would reach past it is not one: a file cut off
  // ends in part of a frame, which decoders drop and no cut can copy.
  explicit TItemStepper(std::int64_t End) : end_(End) {}

  // The item at Offset whose first TMp3FrameHeader::kInfoProbeBytes bytes lie at p (bytes the
  // stream does not hold read as zeros): an ID3v2 tag, an audio or info frame, four bytes of
  // anything else, or the rest of the stream where a frame's header starts but the frame does not
  // fit. Gives its kind and its bytes (at least 4, or the rest); returns an audio frame's
  // duration, 0 otherwise.
  double Step(const std::uint8_t* p, std::int64_t Offset, TMp3ItemKind& Kind, std::int64_t& Bytes) {
    const std::uint32_t word = Word(p);
    if ((word & kRunMask) != run_) return StepNew(p, Offset, word, Kind, Bytes);
    const unsigned padding = (word >> 9) & 1;
    Bytes = length_[padding];
    if (Bytes > end_ - Offset) return CutShort(Offset, Kind, Bytes);
    Prefetch(p, Bytes);
    if (IsInfo(p, padding)) {
      Kind = TMp3ItemKind::Info;
      return 0;
    }
    Kind = TMp3ItemKind::Frame;
    return durationMs_;
  }

 private:
  // A header but for its padding bit and the low six bits of its last byte (mode extension,
  // copyright, original, emphasis), which a decode does not read.
  static constexpr std::uint32_t kRunMask = 0xFFFFFDC0u;

  static std::uint32_t Word(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  }
  // The header sixteen frames on, which another thread may have just read into memory: waiting
  // for each header's cache line is most of a walk's time otherwise. With it the place of its
  // info tag, which the test of each frame reads, and which lies in the next line more often
  // than not. Only addresses; never read.
  void Prefetch(const std::uint8_t* p, std::int64_t Bytes) const {
#if defined(__GNUC__) || defined(__clang__)
    const std::uintptr_t ahead =
        reinterpret_cast<std::uintptr_t>(p) + static_cast<std::uintptr_t>(16 * Bytes);
    __builtin_prefetch(reinterpret_cast<const void*>(ahead));
    __builtin_prefetch(reinterpret_cast<const void*>(ahead + static_cast<std::uintptr_t>(tagAt_)));
#endif
  }
  bool IsInfo(const std::uint8_t* p, unsigned Padding) const {
    if (xingFits_[Padding]) {
      const std::uint32_t tag = Word(p + tagAt_);
      if (tag == kXing || tag == kInfo) return true;
    }
    return vbriFits_[Padding] && Word(p + TMp3FrameHeader::kVbriTagOffset) == kVbri;
  }
  // Anything but the next frame of the run: decodes it, and starts a new run when it is a frame.
  double StepNew(const std::uint8_t* p, std::int64_t Offset, std::uint32_t Header, TMp3ItemKind& Kind,
                 std::int64_t& Bytes);
  double CutShort(std::int64_t Offset, TMp3ItemKind& Kind, std::int64_t& Bytes) const {
    Kind = TMp3ItemKind::Skip;
    Bytes = end_ - Offset;
    return 0;
  }

  static constexpr std::uint32_t kXing = 0x58696E67u;  // "Xing"
  static constexpr std::uint32_t kInfo = 0x496E666Fu;  // "Info"
  static constexpr std::uint32_t kVbri = 0x56425249u;  // "VBRI"

  std::int64_t end_;
  std::uint32_t run_ = ~0u;          // the masked header of the run; no masked word equals the start value
  std::int64_t length_[2] = {0, 0};  // bytes by padding bit
  double durationMs_ = 0;
  int tagAt_ = 0;
  bool xingFits_[2] = {false, false};  // the tag's four bytes lie inside the frame, by padding bit
  bool vbriFits_[2] = {false, false};
};

}  // namespace mp3step
