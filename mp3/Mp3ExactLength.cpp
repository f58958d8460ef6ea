#include "Mp3ExactLength.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "Mp3ItemStep.h"
#include "TMp3FrameHeader.h"

namespace {

constexpr std::size_t kBlockBytes = 1 << 20;
constexpr std::size_t kFirstBlockBytes = 128 << 10;
constexpr std::int64_t kId3v1Bytes = 128;
// A slice's walk begins at the first of its first bytes where this many frames follow one another.
constexpr int kEntryFrames = 4;
constexpr std::int64_t kEntrySearchBytes = 64 << 10;

// All eleven sync bits, a known version, Layer III, no CRC (it would move an info tag), a
// bitrate from the table (free format has none) and no reserved sample rate or emphasis.
bool IsPlainLayer3Header(const std::uint8_t* b) {
  const int bitrateIndex = b[2] >> 4;
  return b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && ((b[1] >> 3) & 3) != 1 && ((b[1] >> 1) & 3) == 1 &&
         (b[1] & 1) == 1 && bitrateIndex != 0 && bitrateIndex != 15 && ((b[2] >> 2) & 3) != 3 &&
         (b[3] & 3) != 2;
}

// The format of the body's frames, taken from the first frame's plain header: frames of one stream
// keep their version, layer, CRC flag, sample rate and channel mode, so that only the bitrate and
// the padding bit tell a frame's length, and the header's decoding comes down to a table.
class TBodyFormat {
 public:
  explicit TBodyFormat(const std::uint8_t* First) {
    std::memcpy(first_, First, 4);
    for (int bitrate = 0; bitrate < 16; ++bitrate) {
      for (int padding = 0; padding < 2; ++padding) {
        const std::uint8_t b[4] = {
            first_[0], first_[1],
            static_cast<std::uint8_t>((bitrate << 4) | (first_[2] & 0x0C) | (padding << 1)), first_[3]};
        TMp3FrameHeader header;
        lengths_[bitrate][padding] =
            IsPlainLayer3Header(b) && TMp3FrameHeader::Decode(b, header) ? header.LengthBytes : 0;
      }
    }
  }
  // The length of the plain frame of this format whose header is at B, or 0 when it is none.
  std::int64_t LengthOf(const std::uint8_t* b) const {
    if (b[0] != 0xFF || b[1] != first_[1] || ((b[2] ^ first_[2]) & 0x0C) != 0 ||
        ((b[3] ^ first_[3]) & 0xC0) != 0 || (b[3] & 3) == 2)
      return 0;
    return lengths_[b[2] >> 4][(b[2] >> 1) & 1];
  }

 private:
  std::uint8_t first_[4];
  std::int64_t lengths_[16][2];
};

// Reads the source in large blocks; Need bytes at Offset, or null where the source ends first.
// The first block is small: the file's head, read before the slices are walked, and a slice's
// search for its entry need no more, and a short file needs no copy of a large block; a reader
// that walks on reads large blocks from then on.
class TBlockReader {
 public:
  explicit TBlockReader(const TStream& Source)
      : source_(Source), size_(Source.Size()), block_(new std::uint8_t[kBlockBytes]) {}
  std::int64_t Size() const { return size_; }
  const std::uint8_t* At(std::int64_t Offset, std::size_t Need) {
    if (Offset < start_ ||
        Offset + static_cast<std::int64_t>(Need) > start_ + static_cast<std::int64_t>(length_)) {
      if (Offset < 0 || Offset + static_cast<std::int64_t>(Need) > size_) return nullptr;
      const auto want = static_cast<std::size_t>(std::min<std::int64_t>(next_, size_ - Offset));
      length_ = source_.ReadAt(block_.get(), want, Offset);
      start_ = Offset;
      next_ = kBlockBytes;
      if (length_ < Need) return nullptr;  // the file shrank
    }
    return block_.get() + (Offset - start_);
  }

 private:
  const TStream& source_;
  std::int64_t size_;
  std::unique_ptr<std::uint8_t[]> block_;  // left unfilled: only the pages a read fills are touched
  std::int64_t start_ = 0;
  std::size_t length_ = 0;
  std::size_t next_ = kFirstBlockBytes;
};

// One frame of the body at At: 1 when it is a plain frame of the body's format (At moves behind
// it), 0 at an ID3v1 tag that ends the file, -1 for anything else.
int StepBody(TBlockReader& in, const TBodyFormat& format, std::int64_t& at) {
  if (in.Size() - at == kId3v1Bytes) {
    const std::uint8_t* p = in.At(at, 3);
    return p != nullptr && std::memcmp(p, "TAG", 3) == 0 ? 0 : -1;
  }
  const std::uint8_t* p = in.At(at, 4);
  const std::int64_t length = p != nullptr ? format.LengthOf(p) : 0;
  if (length == 0) return -1;
  at += length;
  return 1;
}

// The walk of one slice of the body, up to the first frame at or past its end.
struct TBodySlice {
  std::int64_t Start = 0;
  std::int64_t End = 0;
  std::int64_t Entry = -1;  // where its walk began; -1 when none was found
  std::int64_t Exit = 0;    // where it stopped
  std::uint64_t Frames = 0;
  int Last = 1;  // StepBody's last answer: 1 reached the end, 0 ended by a tag, -1 not plain
};

// A slice after the first is walked from the first offset in its first bytes at which a few plain
// frames of the format follow one another. That is where the file's own walk comes in unless the
// audio data looks like a run of headers there; the caller then sees the walks not meet.
void WalkSlice(const TStream& Source, const TBodyFormat& format, TBodySlice& slice, bool FromStart) {
  TBlockReader in(Source);
  if (FromStart) {
    slice.Entry = slice.Start;
  } else {
    const std::int64_t last = std::min(slice.End, slice.Start + kEntrySearchBytes);
    for (std::int64_t p = slice.Start; p < last && slice.Entry < 0; ++p) {
      std::int64_t at = p;
      int n = 0;
      while (n < kEntryFrames && at < in.Size() && StepBody(in, format, at) == 1) ++n;
      if (n == kEntryFrames) slice.Entry = p;
    }
    if (slice.Entry < 0) return;
  }
  std::int64_t at = slice.Entry;
  while (at < slice.End) {
    slice.Last = StepBody(in, format, at);
    if (slice.Last != 1) break;
    ++slice.Frames;
  }
  slice.Exit = at;
}

// The body's frames counted in slices on Threads threads, the slices' walks joined where each
// begins where the one before stopped; nullopt when they do not meet (the caller then walks alone).
std::optional<std::pair<std::int64_t, int>> CountInSlices(const TStream& Source, const TBodyFormat& format,
                                                          std::int64_t At, unsigned Threads,
                                                          std::int64_t MinSliceBytes, std::uint64_t& Frames) {
  const std::int64_t size = Source.Size();
  const unsigned count = static_cast<unsigned>(
      std::min<std::int64_t>(Threads, (size - At) / std::max<std::int64_t>(MinSliceBytes, 1)));
  if (count < 2) return std::nullopt;
  std::vector<TBodySlice> slices(count);
  for (unsigned i = 0; i < count; ++i) {
    slices[i].Start = At + (size - At) * i / count;
    slices[i].End = At + (size - At) * (i + 1) / count;
  }
  std::vector<std::thread> threads;
  std::vector<std::exception_ptr> errors(count);
  const auto walk = [&](unsigned i) {
    try {
      WalkSlice(Source, format, slices[i], i == 0);
    } catch (...) {
      errors[i] = std::current_exception();
    }
  };
  // Every slice gets a thread of its own and the calling thread only waits: a thread started
  // beside a busy caller is often put on the caller's core and left there for the whole walk, and
  // the two slices then take as long as the whole file on one thread.
  try {
    for (unsigned i = 0; i < count; ++i) threads.emplace_back(walk, i);
  } catch (...) {
    for (std::thread& t : threads) t.join();
    return std::nullopt;  // no thread to be had: walked alone
  }
  for (std::thread& t : threads) t.join();
  std::uint64_t frames = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (errors[i]) std::rethrow_exception(errors[i]);
    if (i > 0 && slices[i].Entry != slices[i - 1].Exit) return std::nullopt;
    frames += slices[i].Frames;
    if (slices[i].Last != 1) {
      Frames = frames;
      return std::pair{slices[i].Exit, slices[i].Last};
    }
  }
  Frames = frames;
  return std::pair{slices.back().Exit, 1};
}

}  // namespace

std::optional<TMp3ExactLength> FindExactMp3Length(const TStream& Source, unsigned Threads,
                                                  std::int64_t MinSliceBytes) {
  TBlockReader in(Source);
  std::int64_t at = 0;
  const std::uint8_t* p = in.At(0, 10);
  if (p == nullptr) return std::nullopt;
  if (mp3step::IsId3(p)) {
    // Only a well-formed ID3v2 header is sure to be skipped by its size.
    if (p[3] < 2 || p[3] > 4 || p[4] == 0xFF || ((p[6] | p[7] | p[8] | p[9]) & 0x80) != 0)
      return std::nullopt;
    const bool footer = p[3] == 4 && (p[5] & 0x10) != 0;
    at = 10 + mp3step::Id3Size(p + 6) + (footer ? 10 : 0);
  }

  p = in.At(at, TMp3FrameHeader::kInfoProbeBytes);
  TMp3FrameHeader header;
  if (p == nullptr || !IsPlainLayer3Header(p) || !TMp3FrameHeader::Decode(p, header)) return std::nullopt;
  const TBodyFormat format(p);
  const TMp3FrameHeader firstHeader = header;
  std::uint64_t frames = 1;
  if (header.IsInfoFrame(p, TMp3FrameHeader::kInfoProbeBytes)) {
    // A frame too short for the tag's flags might be taken for audio after all.
    if (header.LengthBytes < header.InfoTagOffset() + 8) return std::nullopt;
    frames = 0;
  }
  at += header.LengthBytes;

  std::uint64_t body = 0;
  auto sliced =
      at < in.Size() ? CountInSlices(Source, format, at, Threads, MinSliceBytes, body) : std::nullopt;
  if (sliced) {
    if (sliced->second < 0) return std::nullopt;
    at = sliced->first;
    frames += body;
  } else {
    while (at < in.Size()) {
      const int step = StepBody(in, format, at);
      if (step == 0) break;
      if (step < 0) return std::nullopt;
      ++frames;
    }
  }
  if (at > in.Size() || frames == 0) return std::nullopt;  // the last frame is cut short
  // Every frame shares the first one's format, and with it its samples per frame.
  return TMp3ExactLength{frames * static_cast<std::uint64_t>(firstHeader.Samples), firstHeader.SampleRateHz,
                         firstHeader.Mono ? 1 : 2};
}
