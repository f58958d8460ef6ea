#include "UnitMp3DataUtil.h"

#include <algorithm>
#include <vector>

#include "AtomicFile.h"
#include "Mp3ItemStep.h"
#include "TFileStream.h"

namespace {

// How far past the ID3v2 tags the first frame header is looked for: encoders write it at once,
// and what other programs put before it is far shorter.
constexpr std::size_t kFirstHeaderSearchBytes = 16 * 1024;

// Bytes at Offset, with ReadAt where the stream offers it, else through its own reads.
std::size_t ReadSomeAt(TStream& Source, std::uint8_t* Buffer, std::size_t Count, std::int64_t Offset) {
  if (Source.CanReadAt()) return Source.ReadAt(Buffer, Count, Offset);
  Source.SetPosition(Offset);
  return Source.Read(Buffer, Count);
}

// The longest free-format frame a decoder takes (MPEG 1 Layer III at 640 kbit/s and 32 kHz).
constexpr std::size_t kLongestFreeFrame = 2881;

// All eleven sync bits, and a version, layer, bitrate index and sample rate that may occur; index
// 0 (free format) included.
bool LooksLikeHeader(const std::uint8_t* b) {
  return b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && ((b[1] >> 3) & 3) != 1 && ((b[1] >> 1) & 3) != 0 &&
         (b[2] >> 4) != 15 && ((b[2] >> 2) & 3) != 3;
}

// Both headers of one stream: the same version, layer and sample rate.
bool SameStream(const std::uint8_t* a, const std::uint8_t* b) {
  return ((a[1] ^ b[1]) & 0xFE) == 0 && ((a[2] ^ b[2]) & 0x0C) == 0;
}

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

void RefuseFreeFormatMp3(TStream& Source) {
  const std::int64_t start = Source.Position();
  std::vector<std::uint8_t> bytes(kFirstHeaderSearchBytes);
  std::int64_t at = start;
  std::size_t got = 0;
  for (;;) {
    got = ReadSomeAt(Source, bytes.data(), bytes.size(), at);
    if (got < 10 || !mp3step::IsId3(bytes.data())) break;
    const bool footer = bytes[3] == 4 && (bytes[5] & 0x10) != 0;
    at += 10 + mp3step::Id3Size(bytes.data() + 6) + (footer ? 10 : 0);
  }
  Source.SetPosition(start);
  // A header counts where the next one of its stream follows it, as the walk takes frames: one in
  // stray bytes before the first frame is none.
  const std::uint8_t* b = bytes.data();
  for (std::size_t i = 0; i + 4 <= got; ++i) {
    if (!LooksLikeHeader(b + i)) continue;
    if ((b[i + 2] >> 4) == 0) {
      // Free format: its length is in no header, so the next one may lie anywhere a frame may end.
      const std::size_t last = std::min(got, i + 4 + kLongestFreeFrame);
      for (std::size_t j = i + 4; j + 4 <= last; ++j)
        if (LooksLikeHeader(b + j) && (b[j + 2] >> 4) == 0 && SameStream(b + i, b + j))
          throw EFreeFormatError();
      continue;
    }
    TMp3FrameHeader header;
    if (!TMp3FrameHeader::Decode(b + i, header)) continue;
    const auto next = i + static_cast<std::size_t>(header.LengthBytes);
    if (next + 4 > got || (LooksLikeHeader(b + next) && SameStream(b + i, b + next))) return;
  }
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
        RefuseFreeFormatMp3(Source);
        RedAz3SegmentToStream(LengthMs, StartMs, Source, piece, Options);
        if (Empty == TEmptyRange::Refuse && piece.Size() == 0) throw ENoAudioFrameError();
      },
      &Source);
}

void RedAz3Segment(std::int32_t LengthMs, std::int32_t StartMs, TFileStream& Source,
                   const std::string& FileName, TEmptyRange Empty, const TWalkOptions& Options,
                   TLinks Links) {
  TPendingFile file(FileName, &Source, Links);
  RefuseFreeFormatMp3(Source);
  TExtentsJob job(StartMs, EndMs(LengthMs, StartMs));
  WalkMp3(Source, job, Options);
  TFileStream& piece = file.Stream();
  for (const TMp3Extent& extent : job.Extents) piece.CopyRangeFrom(Source, extent.Offset, extent.Bytes);
  if (Empty == TEmptyRange::Refuse && piece.Size() == 0) throw ENoAudioFrameError();
  file.Commit();
}
