/*
 * Uses libmpg123 to count, locate and copy the frames of an MPEG audio file, and wraps a stream so
 * that its reads and writes go through plain calls. The decode and the frame list both start from
 * OpenWithMpg123, and PieceWithMpg123 builds on the frame list. A libmpg123 failure comes back as
 * an error text or an empty result.
 */
#include "Mp3TestSupport.h"

#include <mpg123.h>

#include <memory>

namespace mp3test {

namespace {
struct Mpg123Deleter {
  void operator()(mpg123_handle* h) const noexcept { mpg123_delete(h); }
};
using Mpg123Ptr = std::unique_ptr<mpg123_handle, Mpg123Deleter>;

// A quiet handle without gapless trimming open on the file; empty with error set when that fails.
Mpg123Ptr OpenWithMpg123(const std::string& path, std::string& error) {
  int err = MPG123_OK;
  Mpg123Ptr h(mpg123_new(nullptr, &err));
  if (!h) {
    // There is no handle to ask yet, so the text comes from the error code.
    error = mpg123_plain_strerror(err);
    return h;
  }
  mpg123_param(h.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  mpg123_param(h.get(), MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  if (mpg123_open(h.get(), path.c_str()) != MPG123_OK) {
    // The text belongs to the handle, so it is copied before reset frees it.
    error = mpg123_strerror(h.get());
    h.reset();
  }
  return h;
}
}  // namespace

TPlainStream::TPlainStream(TStream& Inner) : inner_(Inner) { position_ = Inner.Position(); }

std::size_t TPlainStream::Read(void* Buffer, std::size_t Count) {
  // The inner stream may have been moved by other users, so it is set to this wrapper's position
  // first, and the place it reaches is taken over afterwards.
  inner_.SetPosition(position_);
  const std::size_t got = inner_.Read(Buffer, Count);
  position_ = inner_.Position();
  return got;
}

void TPlainStream::Write(const void* Buffer, std::size_t Count) {
  inner_.SetPosition(position_);
  inner_.Write(Buffer, Count);
  position_ = inner_.Position();
}

std::int64_t TPlainStream::Size() const { return inner_.Size(); }

Decoded DecodeWithMpg123(const std::string& path) {
  Decoded result;
  Mpg123Ptr h = OpenWithMpg123(path, result.error);
  if (!h) return result;
  long rate = 0;
  int channels = 0, encoding = 0;
  for (;;) {
    off_t num = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    const int r = mpg123_decode_frame(h.get(), &num, &audio, &bytes);
    // A format report is not counted as a frame, but it must be handled first: channels and
    // encoding stay 0 until then, and the sample count divides by them.
    if (r == MPG123_NEW_FORMAT) {
      mpg123_getformat(h.get(), &rate, &channels, &encoding);
      continue;
    }
    if (r == MPG123_DONE) break;
    if (r != MPG123_OK) {
      result.error = mpg123_strerror(h.get());
      return result;
    }
    ++result.frames;
    // With 16-bit stereo, 4608 bytes are 4608 / (2 * 2) = 1152 samples per channel.
    if (channels > 0)
      result.samples += static_cast<long>(
          bytes / (static_cast<size_t>(channels) * static_cast<size_t>(mpg123_encsize(encoding))));
  }
  result.ok = true;
  return result;
}

std::vector<Mpg123Frame> FramesWithMpg123(const std::string& path, std::string* error) {
  std::vector<Mpg123Frame> frames;
  std::string failure;
  const std::vector<std::uint8_t> file = ReadAll(path);
  Mpg123Ptr h = OpenWithMpg123(path, failure);
  // When opening failed, h is empty, the loop is skipped and failure keeps the text from
  // OpenWithMpg123.
  for (int r; h && (r = mpg123_framebyframe_next(h.get())) != MPG123_DONE;) {
    // Unlike in the decode loop, a new format does not skip the round: the frame's data is still
    // fetched below.
    if (r != MPG123_OK && r != MPG123_NEW_FORMAT) {
      failure = mpg123_strerror(h.get());
      break;
    }
    unsigned long header = 0;
    unsigned char* body = nullptr;
    size_t bodyBytes = 0;
    mpg123_frameinfo info{};
    if (mpg123_framedata(h.get(), &header, &body, &bodyBytes) != MPG123_OK ||
        mpg123_info(h.get(), &info) != MPG123_OK) {
      failure = "libmpg123 gives no data of the frame it parsed";
      break;
    }
    const Mpg123Frame frame{static_cast<std::int64_t>(mpg123_framepos(h.get())),
                            4 + static_cast<std::int64_t>(bodyBytes), mpg123_spf(h.get()), info.rate};
    // The file must hold the whole frame where libmpg123 says it starts, header first.
    const auto at = static_cast<std::size_t>(frame.offset);
    unsigned long found = 0;
    // Joins four bytes with the first one highest, so FF FB 90 00 becomes 0xFFFB9000, the form in
    // which libmpg123 gives the header. A negative offset reads nothing.
    for (std::size_t i = 0; frame.offset >= 0 && i < 4 && at + i < file.size(); ++i)
      found = found << 8 | file[at + i];
    if (frame.offset < 0 || at + static_cast<std::size_t>(frame.bytes) > file.size() || found != header) {
      failure = "no frame at offset " + std::to_string(frame.offset);
      break;
    }
    frames.push_back(frame);
  }
  // Drops the frames found before a failure, so a partial list cannot pass for the whole file.
  if (!failure.empty()) frames.clear();
  if (error != nullptr) *error = failure;
  return frames;
}

std::vector<std::uint8_t> PieceWithMpg123(const std::string& path, double StartMs, double LengthMs) {
  const std::vector<std::uint8_t> bytes = ReadAll(path);
  std::vector<std::uint8_t> piece;
  double startMs = 0;
  for (const Mpg123Frame& frame : FramesWithMpg123(path)) {
    // A frame is taken whole or not at all, by its start. With 1152 samples at 44100 Hz, frames
    // start at 0, 26.12, 52.24 and 78.37 ms, so a cut of 40 ms from 20 takes the second and third.
    if (startMs >= StartMs && startMs < StartMs + LengthMs)
      piece.insert(piece.end(), bytes.begin() + frame.offset, bytes.begin() + frame.offset + frame.bytes);
    startMs += frame.samples * 1000.0 / frame.rateHz;
  }
  return piece;
}

}  // namespace mp3test
