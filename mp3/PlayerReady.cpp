#include "PlayerReady.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <numeric>
#include <vector>

#include "TMp3FrameHeader.h"

namespace {

// Walked before the range for the bytes its first frames borrow and the frame that warms the
// decoder: the reservoir reaches 511 bytes back, which at the lowest bitrates of MPEG 2 spans
// about two seconds of frames.
constexpr double kLeadMs = 3000;
// Past the range's end in ms, so that the frame of its last sample is met whatever the rounding.
constexpr double kTailMs = 2;
constexpr std::int64_t kGranule = 576;
// Gapless decoders skip the encoder delay and their own decoding delay of 529 samples.
constexpr std::int64_t kDecoderDelay = 529;
constexpr std::int64_t kMaxReservoir = 511;
constexpr std::int64_t kTwelveBits = 4095;
constexpr std::size_t kBlockBytes = 1 << 20;
constexpr std::int64_t kHeldBytes = 64
                                    << 20;  // a piece read whole for its checks, up to an hour of 128 kbit/s
// Xing/Info tag (flags, frames, bytes, 100-entry table, quality) and the LAME extension behind it.
constexpr int kXingBytes = 120;
constexpr int kLameBytes = 36;

struct TFrameRef {
  std::int64_t Offset = 0;
  std::int64_t Bytes = 0;
  double StartMs = 0;
};

struct TSourceFrames {
  std::vector<TFrameRef> Frames;
  bool FromFirst = false;  // Frames[0] is the source's first audio frame
  bool ToLast = false;     // the last is the source's last audio frame
};

class TCollectJob final : public TMp3WalkJob {
 public:
  TCollectJob(double FromMs, double UntilMs, std::vector<TFrameRef>& Frames)
      : TMp3WalkJob(FromMs, UntilMs), frames_(Frames) {}
  void Item(const TMp3Item& Item) override {
    if (Item.Kind == TMp3ItemKind::Frame) frames_.push_back({Item.Offset, Item.Bytes, Item.StartMs});
  }

 private:
  std::vector<TFrameRef>& frames_;
};

// CRC-16 of the LAME extension: polynomial 0x8005 reflected, starting at 0; eight bytes a step
// (slicing by eight), as the music's CRC runs over the whole piece.
std::uint16_t LameCrc(const std::uint8_t* p, std::size_t n, std::uint16_t crc) {
  static const auto table = [] {
    std::array<std::array<std::uint16_t, 256>, 8> t{};
    for (unsigned i = 0; i < 256; ++i) {
      unsigned c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? (c >> 1) ^ 0xA001u : c >> 1;
      t[0][i] = static_cast<std::uint16_t>(c);
    }
    for (unsigned i = 0; i < 256; ++i)
      for (std::size_t k = 1; k < 8; ++k)
        t[k][i] = static_cast<std::uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
    return t;
  }();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const unsigned lo = (crc ^ p[i]) & 0xFF;
    const unsigned hi = ((crc >> 8) ^ p[i + 1]) & 0xFF;
    crc = static_cast<std::uint16_t>(table[7][lo] ^ table[6][hi] ^ table[5][p[i + 2]] ^ table[4][p[i + 3]] ^
                                     table[3][p[i + 4]] ^ table[2][p[i + 5]] ^ table[1][p[i + 6]] ^
                                     table[0][p[i + 7]]);
  }
  for (; i < n; ++i) crc = static_cast<std::uint16_t>((crc >> 8) ^ table[0][(crc ^ p[i]) & 0xFF]);
  return crc;
}

// CRC-16 of a protected frame (ISO/IEC 11172-3): polynomial 0x8005, starting at 0xFFFF, over
// the header's last two bytes and the side information.
std::uint16_t FrameCrc(const std::uint8_t* frame, int sideBytes) {
  std::uint16_t crc = 0xFFFF;
  const auto feed = [&](std::uint8_t byte) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool top = ((crc >> 15) & 1) != ((byte >> bit) & 1);
      crc = static_cast<std::uint16_t>(crc << 1);
      if (top) crc ^= 0x8005;
    }
  };
  feed(frame[2]);
  feed(frame[3]);
  for (int i = 0; i < sideBytes; ++i) feed(frame[6 + i]);
  return crc;
}

int SideInfoBytes(const TMp3FrameHeader& h) {
  if (h.Version == 1.0) return h.Mono ? 17 : 32;
  return h.Mono ? 9 : 17;
}

bool HasCrc(const std::uint8_t* b) { return (b[1] & 1) == 0; }

// Frames of one stream keep their version, layer, CRC flag, sample rate and channel mode.
bool SameFormat(const std::uint8_t* a, const std::uint8_t* b) {
  return a[1] == b[1] && ((a[2] ^ b[2]) & 0x0C) == 0 && ((a[3] ^ b[3]) & 0xC0) == 0;
}

// A frame's header with another bitrate index, no padding and no CRC.
std::array<std::uint8_t, 4> HeaderWith(const std::uint8_t* like, int bitrateIndex) {
  return {0xFF, static_cast<std::uint8_t>(like[1] | 1),
          static_cast<std::uint8_t>((bitrateIndex << 4) | (like[2] & 0x0D)), like[3]};
}

std::int64_t LengthOf(const std::array<std::uint8_t, 4>& b) {
  TMp3FrameHeader h;
  return TMp3FrameHeader::Decode(b.data(), h) ? h.LengthBytes : 0;
}

// The lowest bitrate index whose frame (like Like's, without padding or CRC) is at least Bytes
// long; the highest when none is.
int BitrateIndexFor(const std::uint8_t* like, std::int64_t bytes) {
  for (int index = 1; index < 15; ++index)
    if (LengthOf(HeaderWith(like, index)) >= bytes) return index;
  return 14;
}

void PutBig32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// What the source's own LAME extension says that stays true of a piece: the encoder, its method,
// lowpass, flags, bitrate, mode and preset.
struct TLameFields {
  std::uint8_t Encoder[9] = {'L', 'A', 'M', 'E', 0, 0, 0, 0, 0};
  int Method = -1;  // the source's VBR method, when it says
  std::uint8_t Lowpass = 0, Flags = 0, Bitrate = 0, Misc = 0, Preset[2] = {0, 0};
};

TLameFields SourceLameFields(const TStream& Source, std::int64_t FirstOffset) {
  TLameFields fields;
  std::uint8_t frame[400] = {};
  const std::size_t got = Source.ReadAt(frame, sizeof frame, FirstOffset);
  TMp3FrameHeader h;
  if (got < 4 || !TMp3FrameHeader::Decode(frame, h) || h.Layer != 3) return fields;
  const int tag = h.InfoTagOffset();
  const std::size_t lame = static_cast<std::size_t>(tag) + kXingBytes;
  if (!h.IsInfoFrame(frame, got) || lame + kLameBytes > got ||
      lame + kLameBytes > static_cast<std::size_t>(h.LengthBytes) ||
      std::memcmp(frame + lame, "LAME", 4) != 0)
    return fields;
  std::memcpy(fields.Encoder, frame + lame, 9);
  fields.Method = frame[lame + 9] & 0x0F;
  fields.Lowpass = frame[lame + 10];
  fields.Flags = frame[lame + 19];
  fields.Bitrate = frame[lame + 20];
  fields.Misc = frame[lame + 24];
  fields.Preset[0] = frame[lame + 26];
  fields.Preset[1] = frame[lame + 27];
  return fields;
}

// Reads Source forward in large blocks.
class TBlocks {
 public:
  explicit TBlocks(const TStream& Source) : source_(Source) {}
  // The Bytes at Offset. \throws EReadError when the source no longer holds them
  const std::uint8_t* At(std::int64_t Offset, std::int64_t Bytes) {
    if (Offset < start_ || Offset + Bytes > start_ + static_cast<std::int64_t>(length_)) {
      // Backwards (the frames before a range) a block ends at the bytes asked for.
      const std::int64_t begin =
          Offset < start_ ? std::max<std::int64_t>(0, Offset + Bytes - static_cast<std::int64_t>(kBlockBytes))
                          : Offset;
      const auto want = static_cast<std::size_t>(std::max<std::int64_t>(
          Offset + Bytes - begin, std::min<std::int64_t>(kBlockBytes, source_.Size() - begin)));
      if (buffer_.size() < want) buffer_.resize(want);
      length_ = source_.ReadAt(buffer_.data(), want, begin);
      start_ = begin;
      if (static_cast<std::int64_t>(length_) < Offset + Bytes - begin)
        throw EReadError(source_.Name(), kCopyCutShort);
    }
    return buffer_.data() + (Offset - start_);
  }

 private:
  const TStream& source_;
  std::vector<std::uint8_t> buffer_;
  std::int64_t start_ = 0;
  std::size_t length_ = 0;
};

void CopyFrames(const TFileStream& Source, const TFrameRef* first, const TFrameRef* last, TFileStream& Out) {
  std::vector<TMp3Extent> extents;
  for (const TFrameRef* f = first; f <= last; ++f) AppendExtent(extents, f->Offset, f->Bytes);
  for (const TMp3Extent& e : extents) Out.CopyRangeFrom(Source, e.Offset, e.Bytes);
}

// Writes the piece [StartMs, StartMs + LengthMs) from Frames into Out.
TPlayerReadyOutcome WritePiece(const TFileStream& Source, const TSourceFrames& Src, std::int64_t StartMs,
                               std::int64_t LengthMs, const TPieceTags& Tags, TFileStream& Out) {
  TPlayerReadyOutcome outcome;
  const std::vector<TFrameRef>& frames = Src.Frames;
  // The plain cut's frames, StartMs <= t < StartMs + LengthMs: whether there is a piece at all.
  const double fromMs = static_cast<double>(StartMs);
  const double untilMs = static_cast<double>(StartMs + LengthMs);
  const auto byStart = [](const TFrameRef& f, double ms) { return f.StartMs < ms; };
  const auto p0 = static_cast<std::size_t>(std::lower_bound(frames.begin(), frames.end(), fromMs, byStart) -
                                           frames.begin());
  const auto p1end = static_cast<std::size_t>(
      std::lower_bound(frames.begin(), frames.end(), untilMs, byStart) - frames.begin());
  if (p0 >= p1end) return outcome;  // Empty

  TBlocks in(Source);
  std::uint8_t first[4];
  std::memcpy(first, in.At(frames[p0].Offset, 4), 4);
  TMp3FrameHeader header;
  TMp3FrameHeader::Decode(first, header);
  const bool reachesEnd = Src.ToLast && p1end == frames.size();
  const std::string id3v1 = reachesEnd ? ReadTrailingId3v1(Source) : std::string();
  const std::string sourceTag = ReadLeadingId3v2(Source);
  const auto writeTags = [&] {
    const std::string tag = PieceId3v2(sourceTag, Tags);
    Out.Write(tag.data(), tag.size());
  };
  const auto writeTail = [&] {
    if (id3v1.empty()) return;
    const std::string tag = PieceId3v1(id3v1, Tags);
    Out.Write(tag.data(), tag.size());
  };

  if (header.Layer != 3) {
    // Layers I and II borrow no bytes; an info frame would be played as one more frame by
    // decoders that read it only in Layer III.
    writeTags();
    CopyFrames(Source, &frames[p0], &frames[p1end - 1], Out);
    writeTail();
    outcome.Kind = TPlayerReadyKind::TagsOnly;
    outcome.Note = "not Layer III: the frames are copied as they are, with the tags";
    return outcome;
  }

  const std::int64_t rate = header.SampleRateHz;
  const std::int64_t spf = header.Samples;
  const auto sampleOf = [&](std::size_t i) -> std::int64_t {
    return std::llround(frames[i].StartMs * static_cast<double>(rate) / 1000.0);
  };
  const std::int64_t s = std::llround(static_cast<double>(StartMs) * static_cast<double>(rate) / 1000.0);
  std::int64_t e = s + std::llround(static_cast<double>(LengthMs) * static_cast<double>(rate) / 1000.0);
  if (Src.ToLast) e = std::min(e, sampleOf(frames.size() - 1) + spf);

  std::size_t b = p0;
  while (b + 1 < frames.size() && sampleOf(b + 1) <= e - 1) ++b;

  const auto plain = [&](const std::string& why) {
    CopyFrames(Source, &frames[p0], &frames[p1end - 1], Out);
    outcome.Kind = TPlayerReadyKind::Plain;
    outcome.Note = why + ": the piece is whole frames as they are";
    return outcome;
  };

  const int side = SideInfoBytes(header);
  const bool crc = HasCrc(first);
  const std::int64_t sideAt = 4 + (crc ? 2 : 0);
  const auto dataBytes = [&](std::size_t i) {
    return std::max<std::int64_t>(frames[i].Bytes - sideAt - side, 0);
  };
  const auto mainDataBegin = [&](const std::uint8_t* f) {
    const std::uint8_t* si = f + sideAt;
    return header.Version == 1.0 ? (std::int64_t{si[0]} << 1 | si[1] >> 7) : std::int64_t{si[0]};
  };
  // Per frame from First on, the bytes it reads before First's main data.
  const auto reachFrom = [&](std::size_t First) {
    std::vector<std::int64_t> reach;
    for (std::size_t i = First, rel = 0; i <= b && rel <= kMaxReservoir;
         rel += static_cast<std::size_t>(dataBytes(i)), ++i)
      reach.push_back(mainDataBegin(in.At(frames[i].Offset, sideAt + side)) - static_cast<std::int64_t>(rel));
    return reach;
  };
  const auto needOf = [](const std::vector<std::int64_t>& reach) {
    return std::max<std::int64_t>(0, *std::max_element(reach.begin(), reach.end()));
  };

  // The first frame a lies two granules before the range's first sample (or is the source's
  // first): the granule before the range needs the overlap of the one before it, and the
  // synthesis filter the granule before the range. Then silent frames, k of them, before a: the
  // last holds the bytes a's frames borrow. The decoder's synthesis runs on a ring of 512
  // samples; where the piece puts each frame at the source's place on that ring, its decode is
  // the source's to the bit, so a and k are chosen for that where the delay fits in its field,
  // and else as few as will do.
  const std::int64_t ringFrames = 512 / std::gcd<std::int64_t>(spf, 512);
  std::size_t a0 = p0;
  while (a0 > 0 && sampleOf(a0) > s - 2 * kGranule) --a0;
  std::size_t a = a0;
  std::int64_t k = 1;
  {
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (std::int64_t j = 0; j < ringFrames && static_cast<std::int64_t>(a0) - j >= 0; ++j) {
      const auto start = static_cast<std::size_t>(static_cast<std::int64_t>(a0) - j);
      const std::int64_t place = sampleOf(start) / spf;
      const std::int64_t least = needOf(reachFrom(start)) > 0 ? 1 : 0;
      for (std::int64_t synthFrames = least;
           s - sampleOf(start) + synthFrames * spf - kDecoderDelay <= kTwelveBits; ++synthFrames) {
        if (((synthFrames - place) % ringFrames + ringFrames) % ringFrames != 0) continue;
        const std::int64_t d = s - sampleOf(start) + synthFrames * spf - kDecoderDelay;
        if (d >= 0 && d < best) {
          best = d;
          a = start;
          k = synthFrames;
        }
      }
    }
    if (best == std::numeric_limits<std::int64_t>::max()) {
      a = a0;
      k = std::max<std::int64_t>(1, (kDecoderDelay - (s - sampleOf(a0)) + spf - 1) / spf);
    }
  }

  // The piece's frames in one read, where they are few enough to hold.
  if (const std::int64_t span = frames[b].Offset + frames[b].Bytes - frames[a].Offset; span <= kHeldBytes)
    in.At(frames[a].Offset, span);

  // Every frame of the piece in one format, one after another in time.
  std::vector<std::uint8_t> bitrates;
  bitrates.reserve(b - a + 1);
  for (std::size_t i = a; i <= b; ++i) {
    const std::uint8_t* p = in.At(frames[i].Offset, 4);
    if (!SameFormat(first, p) || (i > a && sampleOf(i) - sampleOf(i - 1) != spf))
      return plain("the frames change format inside the range");
    bitrates.push_back(static_cast<std::uint8_t>(p[2] >> 4));
  }

  // The bytes the first frames borrow from before a, and those the frames before a hold.
  const std::vector<std::int64_t> reach = reachFrom(a);
  const std::int64_t need = k > 0 ? needOf(reach) : 0;
  std::string held;
  for (std::size_t i = a; i > 0 && static_cast<std::int64_t>(held.size()) < need; --i) {
    const TFrameRef& prev = frames[i - 1];
    if (prev.Offset + prev.Bytes != frames[i].Offset || !SameFormat(first, in.At(prev.Offset, 4))) break;
    const std::int64_t bytes = dataBytes(i - 1);
    const auto* data = reinterpret_cast<const char*>(in.At(prev.Offset + sideAt + side, bytes));
    held.insert(0, data, static_cast<std::size_t>(bytes));
  }
  if (static_cast<std::int64_t>(held.size()) > need)
    held.erase(0, held.size() - static_cast<std::size_t>(need));
  const auto hold = static_cast<std::int64_t>(held.size());

  // The silent frames: the kept frames' bitrate where the piece is of one bitrate and it holds
  // the bytes, so that a CBR piece stays CBR; else the lowest that holds them.
  const bool oneBitrate =
      std::all_of(bitrates.begin(), bitrates.end(), [&](std::uint8_t r) { return r == bitrates[0]; });
  int synthIndex = BitrateIndexFor(first, 4 + side + hold);
  if (oneBitrate && LengthOf(HeaderWith(first, bitrates[0])) - 4 - side >= hold) synthIndex = bitrates[0];
  const auto synthHead = HeaderWith(first, synthIndex);
  std::vector<std::uint8_t> synth(static_cast<std::size_t>(LengthOf(synthHead)), 0);
  std::memcpy(synth.data(), synthHead.data(), 4);
  std::vector<std::uint8_t> synthLast = synth;
  std::memcpy(synthLast.data() + synth.size() - static_cast<std::size_t>(hold), held.data(),
              static_cast<std::size_t>(hold));

  // Frames that borrow more than the source has before a are silenced: zero side information
  // decodes as silence, where the missing bytes would decode as noise.
  std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> silenced;
  for (std::size_t k = 0; k < reach.size(); ++k) {
    if (reach[k] <= hold) continue;
    const TFrameRef& f = frames[a + k];
    const std::uint8_t* p = in.At(f.Offset, f.Bytes);
    std::vector<std::uint8_t> bytes(p, p + f.Bytes);
    std::fill(bytes.begin() + sideAt, bytes.begin() + sideAt + side, 0);
    if (crc) {
      const std::uint16_t c = FrameCrc(bytes.data(), side);
      bytes[4] = static_cast<std::uint8_t>(c >> 8);
      bytes[5] = static_cast<std::uint8_t>(c);
    }
    silenced.emplace_back(a + k, std::move(bytes));
  }

  const std::int64_t count = k + static_cast<std::int64_t>(b - a + 1);  // audio frames, the silent ones first
  const std::int64_t delay = s - sampleOf(a) + k * spf - kDecoderDelay;
  const std::int64_t length = e - s;
  const std::int64_t padding = count * spf - delay - length;
  if (delay < 0 || delay > kTwelveBits || padding < 0 || padding > kTwelveBits)
    return plain("the range's delay or padding does not fit the tag");

  // The info frame: the kept frames' bitrate where the tag fits in it, else the lowest it fits in.
  const int tagAt = 4 + side;
  const std::int64_t tagEnd = tagAt + kXingBytes + kLameBytes;
  int infoIndex = bitrates[0];
  if (LengthOf(HeaderWith(first, infoIndex)) < tagEnd) infoIndex = BitrateIndexFor(first, tagEnd);
  const auto infoHead = HeaderWith(first, infoIndex);
  std::vector<std::uint8_t> info(static_cast<std::size_t>(LengthOf(infoHead)), 0);
  std::memcpy(info.data(), infoHead.data(), 4);

  // The music's CRC and the seek table's offsets, over the frames as they will be written.
  std::uint16_t musicCrc = 0;
  std::vector<std::int64_t> frameAt;  // from the info frame's start
  frameAt.reserve(static_cast<std::size_t>(count));
  std::int64_t at = static_cast<std::int64_t>(info.size());
  for (std::int64_t i = 0; i < k; ++i) {
    const std::vector<std::uint8_t>& silent = i + 1 == k ? synthLast : synth;
    musicCrc = LameCrc(silent.data(), silent.size(), musicCrc);
    frameAt.push_back(at);
    at += static_cast<std::int64_t>(silent.size());
  }
  std::size_t nextSilenced = 0;
  for (std::size_t i = a; i <= b; ++i) {
    frameAt.push_back(at);
    const std::uint8_t* p = nullptr;
    if (nextSilenced < silenced.size() && silenced[nextSilenced].first == i) {
      p = silenced[nextSilenced++].second.data();
    } else {
      p = in.At(frames[i].Offset, frames[i].Bytes);
    }
    musicCrc = LameCrc(p, static_cast<std::size_t>(frames[i].Bytes), musicCrc);
    at += frames[i].Bytes;
  }
  const std::int64_t totalBytes = at;
  if (totalBytes > std::numeric_limits<std::uint32_t>::max())
    return plain("the piece is too long for its length tag");

  std::uint8_t* tag = info.data() + tagAt;
  const bool cbr = oneBitrate && (k == 0 || synthIndex == bitrates[0]);
  std::memcpy(tag, cbr ? "Info" : "Xing", 4);
  PutBig32(tag + 4, 0x0F);  // frames, bytes, seek table, quality
  PutBig32(tag + 8, static_cast<std::uint32_t>(count));
  PutBig32(tag + 12, static_cast<std::uint32_t>(totalBytes));
  for (int k = 0; k < 100; ++k) {
    const std::int64_t frame = k * count / 100;
    tag[16 + k] = static_cast<std::uint8_t>(
        std::min<std::int64_t>(255, frameAt[static_cast<std::size_t>(frame)] * 256 / totalBytes));
  }
  PutBig32(tag + 116, 0);  // quality: unknown
  // The source's info frame, where it has one, follows its ID3v2 tag.
  const TLameFields fields = SourceLameFields(Source, static_cast<std::int64_t>(sourceTag.size()));
  std::uint8_t* lame = tag + kXingBytes;
  std::memcpy(lame, fields.Encoder, 9);
  lame[9] = static_cast<std::uint8_t>(0x10 | (cbr ? 1 : fields.Method > 1 ? fields.Method : 0));
  lame[10] = fields.Lowpass;
  lame[19] = fields.Flags;
  lame[20] = fields.Bitrate;
  if (cbr) {
    TMp3FrameHeader kept;
    TMp3FrameHeader::Decode(in.At(frames[a].Offset, 4), kept);
    lame[20] = static_cast<std::uint8_t>(std::min(kept.BitrateKbps, 255));
  }
  lame[21] = static_cast<std::uint8_t>(delay >> 4);
  lame[22] = static_cast<std::uint8_t>((delay & 0x0F) << 4 | padding >> 8);
  lame[23] = static_cast<std::uint8_t>(padding & 0xFF);
  lame[24] = fields.Misc;
  lame[26] = fields.Preset[0];
  lame[27] = fields.Preset[1];
  PutBig32(lame + 28, static_cast<std::uint32_t>(totalBytes));
  lame[32] = static_cast<std::uint8_t>(musicCrc >> 8);
  lame[33] = static_cast<std::uint8_t>(musicCrc);
  const std::uint16_t tagCrc = LameCrc(info.data(), static_cast<std::size_t>(lame + 34 - info.data()), 0);
  lame[34] = static_cast<std::uint8_t>(tagCrc >> 8);
  lame[35] = static_cast<std::uint8_t>(tagCrc);

  writeTags();
  Out.Write(info.data(), info.size());
  for (std::int64_t i = 0; i < k; ++i) {
    const std::vector<std::uint8_t>& silent = i + 1 == k ? synthLast : synth;
    Out.Write(silent.data(), silent.size());
  }
  std::size_t from = a;
  for (const auto& [index, bytes] : silenced) {
    if (index > from) CopyFrames(Source, &frames[from], &frames[index - 1], Out);
    Out.Write(bytes.data(), bytes.size());
    from = index + 1;
  }
  if (from <= b) CopyFrames(Source, &frames[from], &frames[b], Out);
  writeTail();
  outcome.Kind = TPlayerReadyKind::Ready;
  outcome.Samples = length;
  return outcome;
}

// Writes into a pending file, and commits it unless the range is empty and that is refused.
TPlayerReadyOutcome WriteInto(TPendingFile& file, const TFileStream& Source, const TSourceFrames& frames,
                              std::int64_t StartMs, std::int64_t LengthMs, const TPieceTags& Tags,
                              TEmptyRange Empty) {
  const TPlayerReadyOutcome outcome = WritePiece(Source, frames, StartMs, LengthMs, Tags, file.Stream());
  if (outcome.Kind == TPlayerReadyKind::Empty && Empty == TEmptyRange::Refuse) throw ENoAudioFrameError();
  file.Commit();
  return outcome;
}

}  // namespace

TPlayerReadyOutcome RedAz3PlayerReadySegment(std::int32_t LengthMs, std::int32_t StartMs, TFileStream& Source,
                                             const std::string& FileName, const TPieceTags& Tags,
                                             TEmptyRange Empty, const TWalkOptions& Options, TLinks Links) {
  TPendingFile file(FileName, &Source, Links);
  RefuseFreeFormatMp3(Source);
  TSourceFrames frames;
  const double fromMs = static_cast<double>(StartMs) - kLeadMs;
  const double untilMs = static_cast<double>(std::int64_t{StartMs} + LengthMs) + kTailMs;
  TCollectJob job(fromMs, untilMs, frames.Frames);
  const TWalkPoint end = WalkMp3(Source, job, Options);
  frames.FromFirst = fromMs <= 0;
  frames.ToLast = end.ElapsedMs < untilMs;
  return WriteInto(file, Source, frames, StartMs, LengthMs, Tags, Empty);
}

struct TPlayerReadySplit::TState {
  TSourceFrames Frames;
};

TPlayerReadySplit::TPlayerReadySplit(TFileStream& Source, const TWalkOptions& Options)
    : source_(Source), state_(std::make_unique<TState>()) {
  Source.SetPosition(0);
  RefuseFreeFormatMp3(Source);
  TCollectJob job(-TMp3WalkJob::kNever, TMp3WalkJob::kNever, state_->Frames.Frames);
  WalkMp3(Source, job, Options);
  state_->Frames.FromFirst = true;
  state_->Frames.ToLast = true;
}

TPlayerReadySplit::~TPlayerReadySplit() = default;

TPlayerReadyOutcome TPlayerReadySplit::WritePiece(std::int64_t StartMs, std::int64_t LengthMs,
                                                  const std::string& FileName, const TPieceTags& Tags) {
  TPendingFile file(FileName, &source_, TLinks::Replace);
  return WriteInto(file, source_, state_->Frames, StartMs, LengthMs, Tags, TEmptyRange::WriteEmptyPiece);
}

TPlayerReadyOutcome TPlayerReadySplit::WritePiece(std::int64_t StartMs, std::int64_t LengthMs,
                                                  TPendingFile& File, const TPieceTags& Tags) {
  return ::WritePiece(source_, state_->Frames, StartMs, LengthMs, Tags, File.Stream());
}

void WritePlayerReadyPieces(TFileStream& Source, const TSplitLayout& Layout,
                            const std::vector<TMp3Piece>& Pieces, std::int64_t Count,
                            const std::function<std::string(std::int64_t Index)>& NameOf,
                            const std::function<std::string(std::int64_t Index)>& TitleOf,
                            const std::function<void(std::int64_t Index)>& OnSkipped,
                            const std::function<void(std::int64_t Index, const std::string& Note)>& OnNote) {
  // Waves of pieces, each written and started on its way to the disk before the first is synced:
  // one sync after another is most of a small piece's time.
  constexpr std::size_t kWave = 32;
  TPlayerReadySplit split(Source);
  std::int64_t reported = 0;
  for (std::size_t first = 0; first < Pieces.size(); first += kWave) {
    const std::size_t end = std::min(Pieces.size(), first + kWave);
    std::vector<std::unique_ptr<TPendingFile>> files;
    std::vector<std::string> notes;
    std::exception_ptr error;
    for (std::size_t k = first; k < end && !error; ++k) {
      const TMp3Piece& piece = Pieces[k];
      try {
        auto file = std::make_unique<TPendingFile>(NameOf(piece.Index), &Source, TLinks::Replace);
        notes.push_back(split
                            .WritePiece(Layout.StartMs(piece.Index), Layout.LengthMs(piece.Index), *file,
                                        TPieceTags{TitleOf(piece.Index), piece.Index + 1, Count})
                            .Note);
        file->StartSync();
        files.push_back(std::move(file));
      } catch (...) {
        error = std::current_exception();
      }
    }
    for (std::size_t k = 0; k < files.size(); ++k) {
      const TMp3Piece& piece = Pieces[first + k];
      for (; reported < piece.Index; ++reported) OnSkipped(reported);
      files[k]->Commit();
      files[k].reset();
      if (!notes[k].empty()) OnNote(piece.Index, notes[k]);
      reported = piece.Index + 1;
    }
    if (error) {
      for (; reported < Pieces[first + files.size()].Index; ++reported) OnSkipped(reported);
      std::rethrow_exception(error);
    }
  }
  for (; reported < Count; ++reported) OnSkipped(reported);
}
