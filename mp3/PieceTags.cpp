/*
 * Takes the ID3v2 tag at a stream's start and the ID3v1 tag at its end as raw byte strings, and
 * builds from each a tag that carries another title and track. The two readers return an empty
 * string where they find no usable tag, and the two builders accept that: the ID3v2 one then makes
 * a tag from nothing, the ID3v1 one gives the empty string back. An ID3v2 tag is rebuilt in its
 * own version: new text frames come first, then the source's other frames are copied byte for byte
 * behind a new header. Nothing is kept between calls.
 */
#include "PieceTags.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Mp3ItemStep.h"

namespace {

constexpr std::size_t kId3v1Bytes = 128;

// Seven bits from each byte, the top bit ignored, so the result stays below 2^28: 00 00 02 01
// gives 2 * 128 + 1 = 257.
std::uint32_t SyncSafe(const std::uint8_t* b) {
  return (std::uint32_t{b[0] & 0x7Fu} << 21) | (std::uint32_t{b[1] & 0x7Fu} << 14) |
         (std::uint32_t{b[2] & 0x7Fu} << 7) | std::uint32_t{b[3] & 0x7Fu};
}
std::uint32_t Big32(const std::uint8_t* b) {
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}
// Writes 28 bits; v must be below 2^28, as higher bits are lost.
void PutSyncSafe(std::string& out, std::uint32_t v) {
  for (int shift = 21; shift >= 0; shift -= 7) out.push_back(static_cast<char>((v >> shift) & 0x7F));
}
void PutBig(std::string& out, std::uint32_t v, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// Undoes unsynchronisation: each 0xFF 0x00 is 0xFF.
std::string Resync(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    out.push_back(in[i]);
    // The skipped zero is not looked at again, so FF 00 00 becomes FF 00.
    if (static_cast<std::uint8_t>(in[i]) == 0xFF && i + 1 < in.size() && in[i + 1] == 0) ++i;
  }
  return out;
}
// Unsynchronises: a zero after each 0xFF that a false sync or another such zero could follow.
std::string Unsync(const std::string& in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    out.push_back(in[i]);
    if (static_cast<std::uint8_t>(in[i]) != 0xFF) continue;
    // An FF at the very end gets its zero too, since what is written behind it is not known here.
    // FF E0 becomes FF 00 E0, and FF 00 becomes FF 00 00, which Resync turns back.
    if (i + 1 == in.size() || static_cast<std::uint8_t>(in[i + 1]) >= 0xE0 || in[i + 1] == 0)
      out.push_back(0);
  }
  return out;
}

bool IsAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<std::uint8_t>(c) < 0x80; });
}

// The code points of s when it is well-formed UTF-8.
bool DecodeUtf8(const std::string& s, std::vector<std::uint32_t>& points) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<std::uint8_t>(s[i]);
    // The lead byte tells how many bytes follow; -1 marks a byte that cannot lead, such as a stray
    // 0x80.
    int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (more < 0 || i + static_cast<std::size_t>(more) >= s.size()) return false;
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three bytes to
    // follow.
    std::uint32_t cp = more == 0 ? c : c & (0x3F >> more);
    for (int k = 1; k <= more; ++k) {
      const auto d = static_cast<std::uint8_t>(s[i + static_cast<std::size_t>(k)]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    // The least value each length may encode, which refuses overlong forms: C0 80 decodes to 0,
    // below 0x80.
    static constexpr std::uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    points.push_back(cp);
    i += static_cast<std::size_t>(more) + 1;
  }
  return true;
}

// A text frame's body: ASCII as ISO-8859-1; UTF-8 as UTF-8 in v2.4 and as UTF-16 with a byte
// order mark before it; other bytes as they are, in ISO-8859-1, which holds any byte.
std::string TextBody(const std::string& text, int major) {
  std::vector<std::uint32_t> points;
  if (IsAscii(text) || !DecodeUtf8(text, points)) return std::string(1, '\0') + text;
  if (major == 4) return std::string(1, '\3') + text;
  std::string body("\1\xFF\xFE", 3);
  const auto unit = [&](std::uint32_t u) {
    body.push_back(static_cast<char>(u & 0xFF));
    body.push_back(static_cast<char>(u >> 8));
  };
  for (std::uint32_t cp : points) {
    if (cp < 0x10000) {
      unit(cp);
    } else {
      // A surrogate pair: 0x1F600 less 0x10000 is 0xF600, which gives D83D and DE00. DecodeUtf8
      // lets nothing above 0x10FFFF through, so both halves stay in range.
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  return body;
}

// One frame, header and body. The id must have three characters for v2.2 and four otherwise, and
// v2.2 frames have no flag bytes.
std::string Frame(const std::string& id, std::string body, int major, bool unsyncFrames) {
  std::string out = id;
  if (major == 2) {
    PutBig(out, static_cast<std::uint32_t>(body.size()), 3);
  } else if (major == 3) {
    PutBig(out, static_cast<std::uint32_t>(body.size()), 4);
    out.append(2, '\0');
  } else {
    // Before the size is written, because a v2.4 size counts the zeros put in; flag 2 below marks
    // the frame as unsynchronised.
    if (unsyncFrames) body = Unsync(body);
    PutSyncSafe(out, static_cast<std::uint32_t>(body.size()));
    out.push_back('\0');
    out.push_back(unsyncFrames ? '\2' : '\0');
  }
  out += body;
  return out;
}

std::string TagFrames(const TPieceTags& Tags, int major, bool unsyncFrames) {
  std::string out = Frame(major == 2 ? "TT2" : "TIT2", TextBody(Tags.Title, major), major, unsyncFrames);
  if (Tags.Track > 0) {
    std::string track = std::to_string(Tags.Track);
    // Track 3 of 12 gives "3/12", and "3" when the count is not known.
    if (Tags.TrackCount > 0) track.append(1, '/').append(std::to_string(Tags.TrackCount));
    out += Frame(major == 2 ? "TRK" : "TRCK", TextBody(track, major), major, unsyncFrames);
  }
  return out;
}

// bodyBytes leaves out these ten bytes, as the size field does.
std::string Header(int major, std::uint8_t flags, std::size_t bodyBytes) {
  std::string out = "ID3";
  out.push_back(static_cast<char>(major));
  out.push_back('\0');
  out.push_back(static_cast<char>(flags));
  PutSyncSafe(out, static_cast<std::uint32_t>(bodyBytes));
  return out;
}

std::string FreshTag(const TPieceTags& Tags) {
  const std::string frames = TagFrames(Tags, 3, false);
  return Header(3, 0, frames.size()) + frames;
}

}  // namespace

std::string ReadLeadingId3v2(const TStream& Source) {
  std::uint8_t head[10];
  if (Source.Size() < 10 || Source.ReadAt(head, sizeof head, 0) < sizeof head || !mp3step::IsId3(head))
    return {};
  // A v2.4 footer is ten more bytes that the size field does not count: a size of 257 makes a tag
  // of 277 bytes with it, 267 without.
  const bool footer = head[3] == 4 && (head[5] & 0x10) != 0;
  const std::int64_t bytes = 10 + mp3step::Id3Size(head + 6) + (footer ? 10 : 0);
  // Checked before the string is allocated, so a false size cannot ask for more than the stream
  // holds.
  if (bytes > Source.Size() || bytes > (std::int64_t{1} << 28) + 20) return {};
  std::string tag(static_cast<std::size_t>(bytes), '\0');
  if (Source.ReadAt(tag.data(), tag.size(), 0) < tag.size()) return {};
  return tag;
}

std::string ReadTrailingId3v1(const TStream& Source) {
  // Keeps the read's offset from falling below zero.
  if (Source.Size() < static_cast<std::int64_t>(kId3v1Bytes)) return {};
  std::string tag(kId3v1Bytes, '\0');
  if (Source.ReadAt(tag.data(), tag.size(), Source.Size() - static_cast<std::int64_t>(kId3v1Bytes)) <
          tag.size() ||
      tag.compare(0, 3, "TAG") != 0)
    return {};
  return tag;
}

std::string PieceId3v2(const std::string& SourceTag, const TPieceTags& Tags) {
  if (SourceTag.size() < 10) return FreshTag(Tags);
  const auto* head = reinterpret_cast<const std::uint8_t*>(SourceTag.data());
  const int major = head[3];
  const std::uint8_t flags = head[5];
  // In v2.2 flag 0x40 means compression, not an extended header, so the frames cannot be read and
  // a new v2.3 tag takes their place.
  if (major < 2 || major > 4 || (major == 2 && (flags & 0x40) != 0)) return FreshTag(Tags);
  // The size field decides, which leaves a footer outside the body.
  const std::size_t bodyBytes = std::min<std::size_t>(SyncSafe(head + 6), SourceTag.size() - 10);
  std::string body = SourceTag.substr(10, bodyBytes);
  // A v2.2 or v2.3 tag unsynchronised as a whole is read resynchronised and written plain; in a
  // v2.4 tag the flag speaks for each frame, which is kept as it is, and so is the flag.
  const bool wholeUnsync = (flags & 0x80) != 0;
  // Must come before any offset or size in the body is used, as those of v2.2 and v2.3 count the
  // bytes without the added zeros.
  if (wholeUnsync && major < 4) body = Resync(body);
  std::size_t at = 0;
  if ((flags & 0x40) != 0 && major >= 3 && body.size() >= 4) {  // the extended header is dropped
    const auto* b = reinterpret_cast<const std::uint8_t*>(body.data());
    // The v2.3 size leaves out its own four bytes and the v2.4 size includes them: a 6 skips ten
    // bytes in v2.3 and six in v2.4. A skip past the body leaves the loop nothing to copy.
    at = major == 3 ? 4 + std::size_t{Big32(b)} : std::size_t{SyncSafe(b)};
  }
  const std::size_t idBytes = major == 2 ? 3 : 4;
  const std::size_t headBytes = major == 2 ? 6 : 10;
  const bool unsyncFrames = major == 4 && wholeUnsync;
  std::string frames = TagFrames(Tags, major, unsyncFrames);
  // A zero where an id should start is padding, which ends the frames and is not copied.
  while (at + headBytes <= body.size() && body[at] != '\0') {
    const auto* f = reinterpret_cast<const std::uint8_t*>(body.data() + at);
    const std::size_t size = major == 2   ? (std::size_t{f[3]} << 16 | std::size_t{f[4]} << 8 | f[5])
                             : major == 3 ? std::size_t{Big32(f + 4)}
                                          : std::size_t{SyncSafe(f + 4)};
    if (size > body.size() - at - headBytes) break;  // a frame that runs past the tag ends its frames
    const std::string id = body.substr(at, idBytes);
    // The source's title always gives way, its track only when there is a new one; otherwise the
    // old track frame is copied.
    const bool replaced = major == 2 ? (id == "TT2" || (id == "TRK" && Tags.Track > 0))
                                     : (id == "TIT2" || (id == "TRCK" && Tags.Track > 0));
    if (!replaced) frames.append(body, at, headBytes + size);
    at += headBytes + size;
  }
  const std::uint8_t kept = major == 4 ? (flags & 0x80) : 0;  // no extended header, footer or whole unsync
  return Header(major, kept, frames.size()) + frames;
}

std::string PieceId3v1(const std::string& SourceTag, const TPieceTags& Tags) {
  std::string tag = SourceTag;
  if (tag.size() != kId3v1Bytes) return tag;
  // Cut or padded to exactly 30 bytes, so the fields behind it keep their places and the tag its
  // 128 bytes.
  std::string title = Tags.Title.substr(0, 30);
  title.resize(30, '\0');
  tag.replace(3, 30, title);
  // ID3v1.1: a zero before the comment's last byte makes that byte the track.
  if (Tags.Track > 0 && Tags.Track <= 255 && tag[125] == '\0') tag[126] = static_cast<char>(Tags.Track);
  return tag;
}
