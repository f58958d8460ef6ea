#pragma once
// Splitting an MP3 file into consecutive pieces in one walk: the walk finds, for every piece, the
// audio frames that the cutter would copy for its range, and each piece is then written from
// those frames as the cutter writes one. Plain C++; one split per stream at a time.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Mp3Walk.h"
#include "TMp3Item.h"
#include "TStream.h"

class TFileStream;

// The time ranges of a split, in time order: either pieces of one length from 0 ms on, as many as
// the file's frames reach, or a piece from each start to the next and the last to the file's end.
class TSplitLayout {
 public:
  // [0, StepMs), [StepMs, 2 StepMs), ... (StepMs >= 1)
  static TSplitLayout Every(std::int32_t StepMs);
  // [Starts[0], Starts[1]), ..., [Starts[n-1], the end); Starts rising, equal neighbours allowed
  // (the piece between them is empty).
  static TSplitLayout FromStarts(std::vector<std::int32_t> StartsMs);

  // The piece that a frame starting at Ms belongs to; -1 before the first piece.
  std::int64_t PieceAt(double Ms) const;
  // How many pieces there are when the last piece an audio frame starts in is LastPiece (-1 for
  // none): every start's piece, or as many steps as the frames reach.
  std::int64_t Count(std::int64_t LastPiece) const;
  // The range of piece I as the cutter is given it: its start and length in ms. The last piece of
  // a FromStarts layout reaches as far as a length can.
  std::int64_t StartMs(std::int64_t I) const;
  std::int64_t LengthMs(std::int64_t I) const;
  // Whether piece I runs to the file's end.
  bool IsLast(std::int64_t I) const;

 private:
  std::int64_t stepMs_ = 0;  // > 0 for Every
  std::vector<std::int32_t> starts_;
};

// One piece with at least one audio frame: its index in the layout and its frames' bytes, runs of
// adjacent frames joined.
struct TMp3Piece {
  std::int64_t Index = 0;
  std::vector<TMp3Extent> Extents;
};

// One walk of Source from its position to its end, the cutter's walk: the pieces of Layout in
// which an audio frame starts, in time order, each with the frames whose start time lies in its
// range. Read in blocks by default. \throws EFreeFormatError; EReadError at the first read that
// yields less than Source states it holds
std::vector<TMp3Piece> FindMp3Pieces(TStream& Source, const TSplitLayout& Layout,
                                     const TWalkOptions& Options = TWalkOptions::InBlocks());

// Writes the pieces from Source, each into the file NameOf(its index), atomically, as
// RedAz3Segment writes a piece from a file, the kernel copying the frames; several are written and put on the
// disk at once (as many as the descriptor limit leaves room for), but each replaces its file only after
// those before it did. A symbolic link under a piece's name is replaced, never followed. OnSkipped is told,
// in the same order, of every index below Count that has no piece. At the first piece that fails, the pieces
// before it stay and nothing of it or of those after it is left. NameOf runs on several threads at once.
// \throws what writing that piece threw: EFCreateError (also for Source's own file), EReadError
//         (Source shrank), EWriteError
void WriteMp3Pieces(const TFileStream& Source, const std::vector<TMp3Piece>& Pieces, std::int64_t Count,
                    const std::function<std::string(std::int64_t Index)>& NameOf,
                    const std::function<void(std::int64_t Index)>& OnSkipped);

// The name of piece Index (from 0) of Count: its number from 1, as many digits as Count has and at
// least three, then ".mp3"; with a text "NNN text.mp3", the text made safe for a file name: no
// "/" (it would leave the folder) and no control byte (NUL would end the name), each made "_", no
// leading "." or blank, at most 200 bytes, cut where a UTF-8 character begins. An empty text
// leaves the number alone.
std::string SplitPieceName(std::int64_t Index, std::int64_t Count, const std::string& Text = {});
