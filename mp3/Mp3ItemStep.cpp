#include "Mp3ItemStep.h"

namespace mp3step {

double TItemStepper::StepNew(const std::uint8_t* p, std::int64_t Offset, std::uint32_t Header,
                             TMp3ItemKind& Kind, std::int64_t& Bytes) {
  if (IsId3(p)) {
    Kind = TMp3ItemKind::Id3;
    Bytes = 10 + Id3Size(p + 6);
    return 0;
  }
  TMp3FrameHeader header;
  if (!TMp3FrameHeader::Decode(p, header)) {
    Kind = TMp3ItemKind::Skip;
    Bytes = 4;
    return 0;
  }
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
  return Step(p, Offset, Kind, Bytes);
}

}  // namespace mp3step
