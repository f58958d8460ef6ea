#pragma once
// Lossless cutting of MP3 files: walks the items of a stream (ID3v2 tags, MPEG audio frames,
// info frames, stray bytes) from its start, adds up the audio frames' durations, and copies the
// frames whose start time lies in a range, byte for byte. Nothing is decoded.
// Free functions on the caller's streams; any thread, one walk per stream at a time.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "AtomicFile.h"
#include "Mp3Walk.h"
#include "TMp3Item.h"
#include "TStream.h"
#include "TWorkerPool.h"

class TFileStream;

// Steps over the item at Source's position and leaves Source behind it, as a walk steps the item
// where it starts: a frame there counts only with its successor's header (or the end) behind it.
// An audio frame is appended to Dest when CopyFrame is true. Returns the audio frame's duration, 0
// for anything else.
// \throws EReadError when a read yields less than Source states it holds
double ReadFrame(TStream& Source, TStream& Dest, bool CopyFrame);

// A range in which no audio frame starts, where the caller asked for that to fail.
struct ENoAudioFrameError : std::runtime_error {
  ENoAudioFrameError() : std::runtime_error("no audio frame starts in the range") {}
};

// A free-format stream (bitrate index 0): its frames' length is in no header, so the walk cannot
// find them; it would take each for other bytes and false headers inside them for frames.
struct EFreeFormatError : std::runtime_error {
  EFreeFormatError() : std::runtime_error("free-format MP3 is not supported") {}
};

// Refuses a free-format stream: the first bytes from Source's position on, past its ID3v2 tags,
// that a decoder would take for a frame header (sync, version, layer, sample rate and a bitrate
// index other than 15, with another header of the same stream behind it) hold bitrate index 0.
// Source is left where it was.
// \throws EFreeFormatError; EReadError when a read fails
void RefuseFreeFormatMp3(TStream& Source);

// What RedAz3Segment does with a range in which no frame starts.
enum class TEmptyRange {
  WriteEmptyPiece,  // the window's Cut: an empty file
  Refuse,           // ENoAudioFrameError, and nothing written
};

// Writes into the file FileName the audio frames of Source (positioned at a whole MP3 file's
// start) whose start time t satisfies StartMs <= t < StartMs + LengthMs. The piece is written to a
// temporary file beside FileName that replaces it only when the walk has finished, so a failed cut
// leaves an earlier file of that name as it was. Source is neither closed nor rewound. The walk
// ends at the first read that yields less than Source states it holds, and the cut fails.
// \throws EFCreateError before reading anything when the piece cannot be created there (also when
//         FileName is Source's own file, or not a regular file); EFreeFormatError; EReadError
//         when a read yields too little; EWriteError; ENoAudioFrameError
void RedAz3Segment(std::int32_t LengthMs, std::int32_t StartMs, TStream& Source, const std::string& FileName,
                   TEmptyRange Empty = TEmptyRange::WriteEmptyPiece, const TWalkOptions& Options = {});
// The same from a file: the range's frames are found first, then copied by the kernel from file
// to file where it can. By default what lies before the range is walked on threads, one less than
// the usable CPUs. A symbolic link FileName is followed unless Links says to replace it.
void RedAz3Segment(std::int32_t LengthMs, std::int32_t StartMs, TFileStream& Source,
                   const std::string& FileName, TEmptyRange Empty = TEmptyRange::WriteEmptyPiece,
                   const TWalkOptions& Options = TWalkOptions::OnThreads(TWorkerPool::ScalingWorkers()),
                   TLinks Links = TLinks::Follow);

// The same walk and range into any stream (Dest is appended to), each frame copied as it is met.
void RedAz3SegmentToStream(std::int32_t LengthMs, std::int32_t StartMs, TStream& Source, TStream& Dest,
                           const TWalkOptions& Options = {});

// Walks Source from its position to its end as the cutter does, copying nothing, and reports
// every item. \throws EReadError at the first read that yields less than Source states it holds
void WalkMp3Items(TStream& Source, const std::function<void(const TMp3Item&)>& OnItem,
                  const TWalkOptions& Options = {});
