#pragma once
// One step of the frame walk over bytes held in memory: what item starts there and how far it
// reaches. The one stepper of every walk (Mp3Walk.h), whichever way it reads, so that all of them
// step alike to the byte. Internal to brevanto_mp3; any thread.
//
// Frames are found as a decoder finds them. A header that follows a frame of the same version,
// layer and sample rate is taken on its own word, so the frame in front of stray bytes or a tag
// stays a frame. Anywhere else (the stream's start, behind a tag or stray bytes, a change of
// format) a header counts only when the bytes at its frame's end are another such header, a tag
// or the stream's end: in stray bytes a false sync is common, two in a row at the right distance
// are not. What is no item is stepped over up to the next byte that may start one.

#include <cstddef>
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

// The whole ID3v2 tag at b: header, body and the footer that version 4 flags.
inline std::int64_t Id3Bytes(const std::uint8_t* b) {
  const bool footer = b[3] == 4 && (b[5] & 0x10) != 0;
  return 10 + Id3Size(b + 6) + (footer ? 10 : 0);
}

// Bytes past the 40 of an item that the stepper is given: the header that should follow a frame,
// the fields of a Lyrics3 tag. What a walk reads with.
class TBytesReader {
 public:
  // Count bytes at Offset, all inside the stream's stated size, into Into; false when the stream
  // no longer holds them (it shrank). \throws EReadError when the read fails
  virtual bool Read(std::int64_t Offset, std::uint8_t* Into, std::size_t Count) = 0;

 protected:
  ~TBytesReader() = default;
};

// Steps a walk item after item. A file is mostly one long run of frames that share their header
// but for the padding bit; the run's header is decoded once, and each of its frames costs a
// compare, a table look-up and the info test, inline. Where a step depends on the item before
// (a frame behind a frame), the stepper keeps it: Sync, which a walk carries on from. One object
// per walk; any thread.
class TItemStepper {
 public:
  // End: the size the stream states. A frame that would reach past it is not one: a file cut off
  // ends in part of a frame, which decoders drop and no cut can copy. Sync: what Sync() gave at
  // the place the walk goes on from; 0 at a walk's start.
  explicit TItemStepper(std::int64_t End, std::uint32_t Sync = 0) : end_(End), sync_(Sync) {}

  // The item at Offset whose first TMp3FrameHeader::kInfoProbeBytes bytes lie at p (bytes the
  // stream does not hold read as zeros): an ID3v2 tag, an audio or info frame, stray bytes (an
  // APE or Lyrics3 tag among them, whole), or the rest of the stream where a frame's header
  // starts but the frame does not fit. Gives its kind and its bytes (at least 1); returns an audio
  // frame's duration, 0 otherwise. More reads what lies past the 40 bytes, after which p is not
  // read again (it may point into a view that the read replaces). Bytes 0: More could not read
  // what the step needs, and the stepper is as it was.
  double Step(const std::uint8_t* p, std::int64_t Offset, TMp3ItemKind& Kind, std::int64_t& Bytes,
              TBytesReader& More) {
    const std::uint32_t word = Word(p);
    if ((word & kRunMask) != run_) return StepNew(p, Offset, word, Kind, Bytes, More);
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

  // The version, layer and sample rate of the frame just stepped, with the sync bits; 0 when the
  // last item was none.
  std::uint32_t Sync() const { return sync_; }
  static std::uint32_t FormatOf(std::uint32_t Header) { return Header & kFormatMask; }
  static std::uint32_t Word(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  }

 private:
  // A header but for its padding bit and the low six bits of its last byte (mode extension,
  // copyright, original, emphasis), which a decode does not read.
  static constexpr std::uint32_t kRunMask = 0xFFFFFDC0u;
  // Sync, version, layer and sample rate: what the frames of one stream share.
  static constexpr std::uint32_t kFormatMask = 0xFFFE0C00u;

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
                 std::int64_t& Bytes, TBytesReader& More);
  double StepHeader(const std::uint8_t* p, std::int64_t Offset, std::uint32_t Header, TMp3ItemKind& Kind,
                    std::int64_t& Bytes, TBytesReader& More);
  // 1 when what lies at Offset may follow a frame of Format (a frame of it, a tag, the stream's
  // end), 0 when not, -1 when More cannot read it.
  int Follows(std::int64_t Offset, std::uint32_t Format, TBytesReader& More) const;
  // The bytes of a Lyrics3 tag that starts at Offset, 0 when none does, -1 when More cannot read.
  std::int64_t Lyrics3Bytes(std::int64_t Offset, TBytesReader& More) const;
  double CutShort(std::int64_t Offset, TMp3ItemKind& Kind, std::int64_t& Bytes) {
    Lose();
    Kind = TMp3ItemKind::Skip;
    Bytes = end_ - Offset;
    return 0;
  }
  // Stray bytes from p up to the next byte that may start an item, within the probe.
  double Stray(const std::uint8_t* p, std::int64_t Offset, TMp3ItemKind& Kind, std::int64_t& Bytes) {
    Lose();
    Kind = TMp3ItemKind::Skip;
    Bytes = StrayBytes(p, Offset);
    return 0;
  }
  std::int64_t StrayBytes(const std::uint8_t* p, std::int64_t Offset) const;
  void Lose() {
    sync_ = 0;
    run_ = ~0u;
  }

  static constexpr std::uint32_t kXing = 0x58696E67u;  // "Xing"
  static constexpr std::uint32_t kInfo = 0x496E666Fu;  // "Info"
  static constexpr std::uint32_t kVbri = 0x56425249u;  // "VBRI"

  std::int64_t end_;
  std::uint32_t sync_;
  // The masked header of the run, kept only while the walk follows it (no masked word equals the
  // start value), so that a frame of the run is one that follows a frame.
  std::uint32_t run_ = ~0u;
  std::int64_t length_[2] = {0, 0};  // bytes by padding bit
  double durationMs_ = 0;
  int tagAt_ = 0;
  bool xingFits_[2] = {false, false};  // the tag's four bytes lie inside the frame, by padding bit
  bool vbriFits_[2] = {false, false};
};

}  // namespace mp3step
