#pragma once
// Player-ready pieces: a piece that a player plays as the window plays its range. Plain pieces
// (whole frames byte for byte) start with frames whose bit reservoir points at bytes they do not
// hold, carry no length a player can trust and no tags. A player-ready Layer III piece is:
//   the source's ID3v2 tag, its title set to the piece's name (and its track for a split);
//   an Info (CBR) or Xing (VBR) frame with frame and byte counts, a 100-entry seek table and a
//   LAME extension whose encoder delay and padding trim the decode to the range's samples;
//   one silent frame whose main data holds the bytes the next frames borrow from earlier ones;
//   the source's frames from one granule before the range's first sample (so the decoder's
//   overlap is warm when the range starts) to the frame of its last sample;
//   the source's ID3v1 tag, for a piece that reaches the source's end.
// Samples count from the first decoded sample of the source, its encoder delay included, as the
// window's chart shows them. Plain C++ on the streams of streams/; one piece per stream at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AtomicFile.h"
#include "Mp3Split.h"
#include "Mp3Walk.h"
#include "PieceTags.h"
#include "TFileStream.h"
#include "TWorkerPool.h"
#include "UnitMp3DataUtil.h"

enum class TPlayerReadyKind {
  Ready,     // clean start, exact length and tags
  TagsOnly,  // not Layer III: the frames as they are, with the tags
  Plain,     // the frames change format inside the piece: the plain piece, without tags
  Empty,     // no audio frame starts in the range (the plain cut's test)
};

struct TPlayerReadyOutcome {
  TPlayerReadyKind Kind = TPlayerReadyKind::Empty;
  std::string Note;          // why the piece is not Ready, for the user
  std::int64_t Samples = 0;  // Ready: what a gapless decode gives
};

// The player-ready counterpart of RedAz3Segment for a file: [StartMs, StartMs + LengthMs) of
// Source into FileName, written whole and atomically. A range in which no frame starts is
// treated as Empty says. \throws as RedAz3Segment does
TPlayerReadyOutcome RedAz3PlayerReadySegment(
    std::int32_t LengthMs, std::int32_t StartMs, TFileStream& Source, const std::string& FileName,
    const TPieceTags& Tags, TEmptyRange Empty = TEmptyRange::WriteEmptyPiece,
    const TWalkOptions& Options = TWalkOptions::OnThreads(TWorkerPool::ScalingWorkers()),
    TLinks Links = TLinks::Follow);

// A split's pieces: one walk of the whole source finds its frames, and each piece is then made
// from them. Source must outlive it.
class TPlayerReadySplit {
 public:
  // Walks Source from its first byte. \throws EFreeFormatError; EReadError
  explicit TPlayerReadySplit(TFileStream& Source, const TWalkOptions& Options = TWalkOptions::InBlocks());
  ~TPlayerReadySplit();
  TPlayerReadySplit(const TPlayerReadySplit&) = delete;
  TPlayerReadySplit& operator=(const TPlayerReadySplit&) = delete;

  // The piece [StartMs, StartMs + LengthMs) into FileName (a link there replaced), atomically.
  // \throws EFCreateError, EReadError, EWriteError
  TPlayerReadyOutcome WritePiece(std::int64_t StartMs, std::int64_t LengthMs, const std::string& FileName,
                                 const TPieceTags& Tags);
  // The same into File's stream, leaving its sync and commit to the caller.
  TPlayerReadyOutcome WritePiece(std::int64_t StartMs, std::int64_t LengthMs, TPendingFile& File,
                                 const TPieceTags& Tags);

 private:
  struct TState;
  TFileStream& source_;
  std::unique_ptr<TState> state_;
};

// The player-ready counterpart of WriteMp3Pieces: each piece of Pieces (as FindMp3Pieces found
// them in Layout) into NameOf(its index), each atomically, titled TitleOf(its index) with the
// track "index + 1/Count"; several are written and put on the disk together, and each replaces
// its file only after those before it did. OnSkipped is told of the indices below Count without a
// piece, and OnNote of a piece that could not be made player-ready and why. At the first piece
// that fails, the pieces before it stay. \throws as WriteMp3Pieces does
void WritePlayerReadyPieces(TFileStream& Source, const TSplitLayout& Layout,
                            const std::vector<TMp3Piece>& Pieces, std::int64_t Count,
                            const std::function<std::string(std::int64_t Index)>& NameOf,
                            const std::function<std::string(std::int64_t Index)>& TitleOf,
                            const std::function<void(std::int64_t Index)>& OnSkipped,
                            const std::function<void(std::int64_t Index, const std::string& Note)>& OnNote);
