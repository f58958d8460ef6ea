#include "UnitMp3DataUtil.h"

#include <algorithm>
#include <cstring>

#include "AtomicFile.h"
#include "Mp3ItemStep.h"
#include "Mp3SkipAhead.h"
#include "TFileStream.h"
#include "TMp3FrameHeader.h"
#include "TWorkerPool.h"

namespace {

const char* const kShortRead = "The data ends before the stream's size";

using mp3step::DecodeHeader;
using mp3step::Id3Size;
using mp3step::IsId3;
using mp3step::StepInView;

// Reads as Read does, but a read that yields fewer bytes than the stream states it holds there is
// an error, not its end: the walk would step by nothing for ever on a file that shrank after it
// was opened, or that states a size larger than what it yields.
std::size_t ReadStated(TStream& Source, void* Buffer, std::size_t Count) {
  const std::int64_t stated = std::max<std::int64_t>(Source.Size() - Source.Position(), 0);
  const std::size_t got = Source.Read(Buffer, Count);
  if (got < Count && static_cast<std::int64_t>(got) < stated) throw EReadError(Source.Name(), kShortRead);
  return got;
}

// Steps over one item; the single implementation behind ReadFrame and the item report.
// Dest may be null when nothing is ever copied.
double StepItem(TStream& Source, TStream* Dest, bool CopyFrame, TMp3Item* Item) {
  const std::int64_t start = Source.Position();
  const auto report = [&](TMp3ItemKind kind, std::int64_t bytes, double ms) {
    if (Item != nullptr) *Item = TMp3Item{start, kind, bytes, ms, 0};
    return ms;
  };

  // Nearly always the item's first bytes lie in the stream's buffer: look at them there, with no
  // read and no seek back.
  if (const std::uint8_t* p = Source.Peek(TMp3FrameHeader::kInfoProbeBytes)) {
    TMp3ItemKind kind;
    std::int64_t bytes;
    const double ms = StepInView(p, kind, bytes);
    if (kind == TMp3ItemKind::Frame && CopyFrame && Dest != nullptr) {
      Dest->CopyFrom(Source, bytes);
    } else {
      Source.Seek(bytes);
    }
    return report(kind, bytes, ms);
  }

  TMp3FrameHeader header;
  std::uint8_t b[4] = {0, 0, 0, 0};
  const std::size_t got = ReadStated(Source, b, 4);
  if (got < 4) return report(TMp3ItemKind::Skip, static_cast<std::int64_t>(got), 0);

  if (IsId3(b)) {
    Source.Seek(2);
    std::uint8_t s[4] = {0, 0, 0, 0};
    ReadStated(Source, s, 4);
    const std::int64_t size = Id3Size(s);
    Source.SetPosition(start + 10 + size);
    return report(TMp3ItemKind::Id3, 10 + size, 0);
  }

  if (!DecodeHeader(b, header)) return report(TMp3ItemKind::Skip, 4, 0);

  // The info test looks only at bytes of this frame that the stream holds, counted from the
  // frame's first byte, so a short frame or the file's end never shifts what is copied.
  std::uint8_t probe[TMp3FrameHeader::kInfoProbeBytes];
  std::memcpy(probe, b, 4);
  const std::int64_t inFile = std::max<std::int64_t>(Source.Size() - start, 4);
  const std::size_t want = static_cast<std::size_t>(
      std::min<std::int64_t>({header.LengthBytes, inFile, std::int64_t{TMp3FrameHeader::kInfoProbeBytes}}));
  const std::size_t available = want > 4 ? 4 + ReadStated(Source, probe + 4, want - 4) : 4;
  if (header.IsInfoFrame(probe, available)) {
    Source.SetPosition(start + header.LengthBytes);
    return report(TMp3ItemKind::Info, header.LengthBytes, 0);
  }

  Source.SetPosition(start);
  if (CopyFrame && Dest != nullptr) {
    Dest->CopyFrom(Source, header.LengthBytes);
  } else {
    Source.Seek(header.LengthBytes);
  }
  return report(TMp3ItemKind::Frame, header.LengthBytes, header.DurationMs());
}

// The items before the range, stepped over inside the stream's buffer with no call through the
// stream per item: the same steps, and the same sum, as the walk below makes one by one.
void SkipInView(TStream& Source, double& Elapsed, double StartMs, double EndMs) {
  std::size_t available = 0;
  const std::uint8_t* p = Source.View(available);
  if (p == nullptr) return;
  const std::int64_t start = Source.Position();
  const std::int64_t last = Source.Size() - 4;
  std::int64_t offset = 0;
  while (static_cast<std::size_t>(offset) + TMp3FrameHeader::kInfoProbeBytes <= available &&
         start + offset < last && Elapsed < StartMs && Elapsed < EndMs) {
    TMp3ItemKind kind;
    std::int64_t bytes;
    Elapsed += StepInView(p + offset, kind, bytes);
    offset += bytes;
  }
  if (offset > 0) Source.Seek(offset);
}

// The walk of the cutter, with Dest null for the report.
void Walk(std::int32_t LengthMs, std::int32_t StartMs, TStream& Source, TStream* Dest,
          const std::function<void(const TMp3Item&)>* OnItem) {
  // The end as a 64-bit sum: a 32-bit one would wrap for large values and cut nothing.
  const double endMs = static_cast<double>(std::int64_t{StartMs} + LengthMs);
  double elapsed = 0.0;
  TMp3Item item;
  // A file's items are walked in large reads of its own (before a range on several threads once
  // past the first few MiB); a memory stream's are stepped in place below.
  const auto* sourceFile = dynamic_cast<const TFileStream*>(&Source);
  if (sourceFile != nullptr && !sourceFile->CanReadAt()) sourceFile = nullptr;
  bool skippedAhead = Dest == nullptr || OnItem != nullptr || sourceFile == nullptr;
  // A range copied from file to file: its frames are found first, then copied by the kernel.
  auto* destFile = dynamic_cast<TFileStream*>(Dest);
  if (sourceFile != nullptr && destFile != nullptr && OnItem == nullptr) {
    skippedAhead = true;
    std::vector<TMp3Extent> runs;
    const TWalkPoint at = FindFrameRuns(Source, {Source.Position(), elapsed}, StartMs, endMs, runs);
    for (const TMp3Extent& run : runs) destFile->CopyRangeFrom(*sourceFile, run.Offset, run.Bytes);
    Source.SetPosition(at.Offset);
    elapsed = at.ElapsedMs;
  } else if (sourceFile != nullptr && OnItem != nullptr) {
    const TWalkPoint at = WalkItemsInBlocks(Source, {Source.Position(), elapsed}, *OnItem);
    Source.SetPosition(at.Offset);
    elapsed = at.ElapsedMs;
  }
  while (Source.Position() < Source.Size() - 4) {  // the last four bytes never start an item
    if (Dest != nullptr && endMs <= elapsed) break;
    const bool copy = Dest != nullptr && StartMs <= elapsed;
    if (Dest != nullptr && !copy && OnItem == nullptr) {
      if (!skippedAhead) {
        skippedAhead = true;
        const TWalkPoint at =
            SkipItemsAhead(Source, {Source.Position(), elapsed}, std::min<double>(StartMs, endMs));
        Source.SetPosition(at.Offset);
        elapsed = at.ElapsedMs;
        continue;
      }
      const std::int64_t before = Source.Position();
      SkipInView(Source, elapsed, StartMs, endMs);
      if (Source.Position() != before) continue;
    }
    const std::int64_t before = Source.Position();
    const double d = StepItem(Source, Dest, copy, OnItem != nullptr ? &item : nullptr);
    // Every step moves on; one that did not would repeat for ever.
    if (Source.Position() <= before) throw EReadError(Source.Name(), kShortRead);
    if (OnItem != nullptr) {
      item.StartMs = elapsed;
      (*OnItem)(item);
    }
    elapsed += d;
  }
}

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
  return StepItem(Source, &Dest, CopyFrame, nullptr);
}

void RedAz3SegmentToStream(std::int32_t LengthMs, std::int32_t StartMs, TStream& Source, TStream& Dest) {
  Walk(LengthMs, StartMs, Source, &Dest, nullptr);
}

void WalkMp3Items(TStream& Source, const std::function<void(const TMp3Item&)>& OnItem) {
  Walk(0, 0, Source, nullptr, &OnItem);
}

void RedAz3Segment(std::int32_t LengthMs, std::int32_t StartMs, TStream& Source, const std::string& FileName,
                   TEmptyRange Empty) {
  WriteFileAtomically(
      FileName,
      [&](TStream& piece) {
        RedAz3SegmentToStream(LengthMs, StartMs, Source, piece);
        if (Empty == TEmptyRange::Refuse && piece.Size() == 0) throw ENoAudioFrameError();
      },
      &Source);
}
