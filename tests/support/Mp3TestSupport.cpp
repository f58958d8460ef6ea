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
    error = mpg123_plain_strerror(err);
    return h;
  }
  mpg123_param(h.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  mpg123_param(h.get(), MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  if (mpg123_open(h.get(), path.c_str()) != MPG123_OK) {
    error = mpg123_strerror(h.get());
    h.reset();
  }
  return h;
}
}  // namespace

TPlainStream::TPlainStream(TStream& Inner) : inner_(Inner) { position_ = Inner.Position(); }

std::size_t TPlainStream::Read(void* Buffer, std::size_t Count) {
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
    if (channels > 0)
      result.samples += static_cast<long>(
          bytes / (static_cast<size_t>(channels) * static_cast<size_t>(mpg123_encsize(encoding))));
  }
  result.ok = true;
  return result;
}

}  // namespace mp3test
