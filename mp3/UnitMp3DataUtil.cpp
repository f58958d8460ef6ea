#include "UnitMp3DataUtil.h"

#include "AtomicFile.h"
#include "TFileStream.h"

namespace {

// The cutter's range as a walk's job: [StartMs, StartMs + LengthMs), the end as a 64-bit sum, as
// a 32-bit one would wrap for large values and cut nothing.
double EndMs(std::int32_t LengthMs, std::int32_t StartMs) {
  return static_cast<double>(std::int64_t{StartMs} + LengthMs);
}

// Copies each frame of the range into Dest as the walk meets it, through Source's own reads.
class TCopyJob final : public TMp3WalkJob {
 public:
  TCopyJob(std::int32_t LengthMs, std::int32_t StartMs, TStream& Source, TStream& Dest)
      : TMp3WalkJob(StartMs, EndMs(LengthMs, StartMs)), source_(Source), dest_(Dest) {}
  void Item(const TMp3Item& Item) override {
    if (Item.Kind != TMp3ItemKind::Frame) return;
    source_.SetPosition(Item.Offset);
    dest_.CopyFrom(source_, Item.Bytes);
  }

 private:
  TStream& source_;
  TStream& dest_;
};

}  // namespace

const char* Mp3ItemKindName(TMp3ItemKind Kind) {
  switch (Kind) {
    case TMp3ItemKind::Id3: return "id3";
    case TMp3ItemKind::Frame: return "frame";
    case TMp3ItemKind::Info: return "info";
    case TMp3ItemKind::Skip: return "skip";
  }
  return "skip";
}

double ReadFrame(TStream& Source, TStream& Dest, bool CopyFrame) {
  TMp3Item item;
  StepMp3Item(Source, item);
  if (CopyFrame && item.Kind == TMp3ItemKind::Frame) {
    Source.SetPosition(item.Offset);
    Dest.CopyFrom(Source, item.Bytes);
  } else {
    Source.SetPosition(item.Offset + item.Bytes);
  }
  return item.DurationMs;
}

void RedAz3SegmentToStream(std::int32_t LengthMs, std::int32_t StartMs, TStream& Source, TStream& Dest,
                           const TWalkOptions& Options) {
  TCopyJob job(LengthMs, StartMs, Source, Dest);
  WalkMp3(Source, job, Options);
}

void WalkMp3Items(TStream& Source, const std::function<void(const TMp3Item&)>& OnItem,
                  const TWalkOptions& Options) {
  TItemsJob job(OnItem);
  WalkMp3(Source, job, Options);
}

void RedAz3Segment(std::int32_t LengthMs, std::int32_t StartMs, TStream& Source, const std::string& FileName,
                   TEmptyRange Empty, const TWalkOptions& Options) {
  WriteFileAtomically(
      FileName,
      [&](TStream& piece) {
        RedAz3SegmentToStream(LengthMs, StartMs, Source, piece, Options);
        if (Empty == TEmptyRange::Refuse && piece.Size() == 0) throw ENoAudioFrameError();
      },
      &Source);
}

void RedAz3Segment(std::int32_t LengthMs, std::int32_t StartMs, TFileStream& Source,
                   const std::string& FileName, TEmptyRange Empty, const TWalkOptions& Options,
                   TLinks Links) {
  TPendingFile file(FileName, &Source, Links);
  TExtentsJob job(StartMs, EndMs(LengthMs, StartMs));
  WalkMp3(Source, job, Options);
  TFileStream& piece = file.Stream();
  for (const TMp3Extent& extent : job.Extents) piece.CopyRangeFrom(Source, extent.Offset, extent.Bytes);
  if (Empty == TEmptyRange::Refuse && piece.Size() == 0) throw ENoAudioFrameError();
  file.Commit();
}
