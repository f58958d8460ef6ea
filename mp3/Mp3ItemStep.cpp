#include "Mp3ItemStep.h"

#include <algorithm>
#include <cstring>

namespace mp3step {

namespace {

constexpr std::int64_t kProbe = static_cast<std::int64_t>(TMp3FrameHeader::kInfoProbeBytes);
constexpr std::int64_t kApeBytes = 32;  // an APE tag's header or footer
constexpr std::size_t kLyrics3v1Text = 5100;

// The first bytes of the items other than stray bytes: a frame's sync, "ID3", "APETAGEX",
// "LYRICSBEGIN".
struct TMayStart {
  bool Byte[256] = {};
  constexpr TMayStart() {
    constexpr unsigned char kFirst[] = {0xFF, 'I', 'A', 'L'};
    for (const unsigned char c : kFirst) Byte[c] = true;
  }
};
constexpr TMayStart kMayStart;

bool Is(const std::uint8_t* p, const char* Text) { return std::memcmp(p, Text, std::strlen(Text)) == 0; }

std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// The Count digits at p as a number; -1 when one is no digit.
std::int64_t Digits(const std::uint8_t* p, int Count) {
  std::int64_t value = 0;
  for (int i = 0; i < Count; ++i) {
    if (p[i] < '0' || p[i] > '9') return -1;
    value = value * 10 + (p[i] - '0');
  }
  return value;
}

}  // namespace

double TItemStepper::StepNew(const std::uint8_t* p, std::int64_t Offset, std::uint32_t Header,
                             TMp3ItemKind& Kind, std::int64_t& Bytes, TBytesReader& More) {
  const std::int64_t left = end_ - Offset;
  switch (p[0]) {
    case 0xFF: return StepHeader(p, Offset, Header, Kind, Bytes, More);
    case 'I':
      if (!IsId3(p)) break;
      Lose();
      Kind = TMp3ItemKind::Id3;
      Bytes = Id3Bytes(p);
      return 0;
    case 'A': {
      // APEv2 (or v1) header or footer: a header stands in front of the items and the footer,
      // which its size counts; a footer alone closes items that were stepped over as stray bytes.
      if (left < kApeBytes || !Is(p, "APETAGEX")) break;
      const bool header = (Le32(p + 20) & (1u << 29)) != 0;
      Lose();
      Kind = TMp3ItemKind::Skip;
      Bytes = kApeBytes + (header ? std::int64_t{Le32(p + 12)} : 0);
      return 0;
    }
    case 'L': {
      if (left < 11 || !Is(p, "LYRICSBEGIN")) break;
      const std::int64_t bytes = Lyrics3Bytes(Offset, More);
      if (bytes < 0) {
        Kind = TMp3ItemKind::Skip;
        Bytes = 0;
        return 0;
      }
      if (bytes == 0) break;
      Lose();
      Kind = TMp3ItemKind::Skip;
      Bytes = bytes;
      return 0;
    }
    default: break;
  }
  return Stray(p, Offset, Kind, Bytes);
}

double TItemStepper::StepHeader(const std::uint8_t* p, std::int64_t Offset, std::uint32_t Header,
                                TMp3ItemKind& Kind, std::int64_t& Bytes, TBytesReader& More) {
  TMp3FrameHeader header;
  if (!TMp3FrameHeader::Decode(p, header)) return Stray(p, Offset, Kind, Bytes);
  const std::uint32_t format = FormatOf(Header);
  const bool follows = format == sync_;
  if (header.LengthBytes > end_ - Offset) {
    if (follows) return CutShort(Offset, Kind, Bytes);  // the stream ends inside the frame
    return Stray(p, Offset, Kind, Bytes);
  }
  // Everything p tells before More reads.
  run_ = Header & kRunMask;
  const int slot = header.Layer == 1 ? 4 : 1;  // Layer I pads by one four-byte slot
  length_[0] = header.LengthBytes - header.Padding * slot;
  length_[1] = length_[0] + slot;
  durationMs_ = header.DurationMs();
  tagAt_ = header.InfoTagOffset();
  for (int padding = 0; padding < 2; ++padding) {
    // As IsInfoFrame looks: only at bytes of the frame.
    xingFits_[padding] = tagAt_ + 4 <= length_[padding];
    vbriFits_[padding] = TMp3FrameHeader::kVbriTagOffset + 4 <= length_[padding];
  }
  const bool info = IsInfo(p, static_cast<unsigned>(header.Padding));
  if (!follows) {
    const std::int64_t stray = StrayBytes(p, Offset);
    const int next = Follows(Offset + header.LengthBytes, format, More);
    if (next < 0) {
      run_ = ~0u;  // a run is kept only while it is followed
      Kind = TMp3ItemKind::Skip;
      Bytes = 0;
      return 0;
    }
    if (next == 0) {
      Lose();
      Kind = TMp3ItemKind::Skip;
      Bytes = stray;
      return 0;
    }
    sync_ = format;
  }
  Bytes = header.LengthBytes;
  if (info) {
    Kind = TMp3ItemKind::Info;
    return 0;
  }
  Kind = TMp3ItemKind::Frame;
  return durationMs_;
}

int TItemStepper::Follows(std::int64_t Offset, std::uint32_t Format, TBytesReader& More) const {
  const std::int64_t left = end_ - Offset;
  if (left < 4) return 1;  // the stream holds no header there
  std::uint8_t b[11] = {};
  const auto count = static_cast<std::size_t>(std::min<std::int64_t>(left, sizeof b));
  if (!More.Read(Offset, b, count)) return -1;
  TMp3FrameHeader next;
  if (TMp3FrameHeader::Decode(b, next)) return FormatOf(Word(b)) == Format ? 1 : 0;
  const bool tag =
      IsId3(b) || Is(b, "TAG") || (count >= 8 && Is(b, "APETAGEX")) || (count >= 11 && Is(b, "LYRICSBEGIN"));
  return tag ? 1 : 0;
}

std::int64_t TItemStepper::Lyrics3Bytes(std::int64_t Offset, TBytesReader& More) const {
  // Version 2: fields of a three-letter name, five digits of size and the text, then six digits
  // that count the bytes from "LYRICSBEGIN" to there, and "LYRICS200".
  std::int64_t at = Offset + 11;
  std::uint8_t b[15];
  while (end_ - at >= 15 && at - Offset <= 999999) {
    if (!More.Read(at, b, sizeof b)) return -1;
    if (Digits(b, 6) == at - Offset && std::memcmp(b + 6, "LYRICS200", 9) == 0) return at + 15 - Offset;
    const std::int64_t size = Digits(b + 3, 5);
    if (size < 0 || !std::all_of(b, b + 3, [](std::uint8_t c) { return c >= 'A' && c <= 'Z'; })) break;
    at += 8 + size;
  }
  // Version 1: up to 5100 bytes of text, then "LYRICSEND".
  std::uint8_t text[kLyrics3v1Text + 9];
  const auto count = static_cast<std::size_t>(std::min<std::int64_t>(end_ - Offset - 11, sizeof text));
  if (count < 9) return 0;
  if (!More.Read(Offset + 11, text, count)) return -1;
  for (std::size_t i = 0; i + 9 <= count; ++i)
    if (std::memcmp(text + i, "LYRICSEND", 9) == 0) return 11 + static_cast<std::int64_t>(i) + 9;
  return 0;
}

std::int64_t TItemStepper::StrayBytes(const std::uint8_t* p, std::int64_t Offset) const {
  std::int64_t n = 1;
  while (n < kProbe && !kMayStart.Byte[p[n]]) ++n;
  return std::min(n, end_ - Offset);
}

}  // namespace mp3step
