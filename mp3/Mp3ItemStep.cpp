#include "Mp3ItemStep.h"

#include <algorithm>
#include <cstring>

namespace mp3step {

bool DecodeHeader(const std::uint8_t b[4], TMp3FrameHeader& Header) {
  // Consecutive frames nearly always share their header but for the padding bit, so the last
  // decode of this thread is kept and only the padding applied anew.
  thread_local std::uint8_t lastBytes[4] = {0, 0, 0, 0};
  thread_local TMp3FrameHeader last;
  if (b[0] == 0xFF && lastBytes[0] == 0xFF && b[1] == lastBytes[1] && (b[2] | 2) == (lastBytes[2] | 2) &&
      (b[3] >> 6) == (lastBytes[3] >> 6)) {
    Header = last;
    const int padding = (b[2] >> 1) & 1;
    const int slot = Header.Layer == 1 ? 4 : 1;  // Layer I pads by one four-byte slot
    Header.LengthBytes += (padding - Header.Padding) * slot;
    Header.Padding = padding;
    return true;
  }
  if (!TMp3FrameHeader::Decode(b, Header)) return false;
  std::memcpy(lastBytes, b, 4);
  last = Header;
  return true;
}

double TItemStepper::StepNew(const std::uint8_t* p, std::uint32_t Header, TMp3ItemKind& Kind,
                             std::int64_t& Bytes) {
  TMp3FrameHeader header;
  if (IsId3(p) || !TMp3FrameHeader::Decode(p, header)) return StepInView(p, Kind, Bytes);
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
  return Step(p, Kind, Bytes);
}

double StepInView(const std::uint8_t* p, TMp3ItemKind& Kind, std::int64_t& Bytes) {
  if (IsId3(p)) {
    Kind = TMp3ItemKind::Id3;
    Bytes = 10 + Id3Size(p + 6);
    return 0;
  }
  TMp3FrameHeader header;
  if (!DecodeHeader(p, header)) {
    Kind = TMp3ItemKind::Skip;
    Bytes = 4;
    return 0;
  }
  // The header sixteen frames on, which another thread has just read into memory: waiting for
  // each header's cache line is most of a walk's time otherwise. Only an address; never read.
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(
      reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + 16 * header.LengthBytes));
#endif
  Bytes = header.LengthBytes;
  const std::size_t probe =
      static_cast<std::size_t>(std::min<std::int64_t>(header.LengthBytes, TMp3FrameHeader::kInfoProbeBytes));
  if (header.IsInfoFrame(p, probe)) {
    Kind = TMp3ItemKind::Info;
    return 0;
  }
  Kind = TMp3ItemKind::Frame;
  return header.DurationMs();
}

}  // namespace mp3step
