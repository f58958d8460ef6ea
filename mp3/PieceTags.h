#pragma once
// The tags of a player-ready piece: the source's ID3v2 tag with the piece's title (TIT2) and, for
// a split, its track (TRCK), every other frame (pictures included) kept as it is; and the source's
// ID3v1 tag with the same title, for the piece that ends where the source ends. Texts are byte
// strings; a title that is UTF-8 is written as the tag's version can hold it. Plain C++; any
// thread.

#include <cstdint>
#include <string>

#include "TStream.h"

struct TPieceTags {
  std::string Title;       // TIT2
  std::int64_t Track = 0;  // TRCK "Track/TrackCount" when above 0
  std::int64_t TrackCount = 0;
};

// The ID3v2 tag at Source's first byte (header, body and a v2.4 footer), or nothing. A tag whose
// stated size runs past the end is taken as nothing. \throws EReadError
std::string ReadLeadingId3v2(const TStream& Source);
// The ID3v1 tag in Source's last 128 bytes, or nothing. \throws EReadError
std::string ReadTrailingId3v1(const TStream& Source);

// SourceTag (as ReadLeadingId3v2 gives it, or empty) with Tags' frames in place of its own: a
// tag of the same version, neither unsynchronised as a whole nor with an extended header or
// footer; a new ID3v2.3 tag where there was none or it cannot be read (a compressed v2.2 tag).
std::string PieceId3v2(const std::string& SourceTag, const TPieceTags& Tags);
// SourceTag (128 bytes) with Tags' title, cut to 30 bytes, and its track where ID3v1.1 can hold it.
std::string PieceId3v1(const std::string& SourceTag, const TPieceTags& Tags);
