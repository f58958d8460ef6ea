/*
 * Runs a file through libmpg123 and counts its frames and its samples per channel. An error
 * returns early with the counts so far; ok turns true only once the decoder reports the end of the
 * file.
 */
#include "Mp3TestUtil.h"

#include <mpg123.h>
#include <memory>

namespace mp3test {

namespace {
struct Mpg123Deleter {
  void operator()(mpg123_handle* h) const noexcept { mpg123_delete(h); }
};
using Mpg123Ptr = std::unique_ptr<mpg123_handle, Mpg123Deleter>;
}  // namespace

Decoded DecodeWithMpg123(const std::string& path) {
  Decoded result;
  int err = MPG123_OK;
  Mpg123Ptr h(mpg123_new(nullptr, &err));
  if (!h) {
    result.error = mpg123_plain_strerror(err);
    return result;
  }
  mpg123_param(h.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  mpg123_param(h.get(), MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  if (mpg123_open(h.get(), path.c_str()) != MPG123_OK) {
    result.error = mpg123_strerror(h.get());
    return result;
  }
  long rate = 0;
  int channels = 0, encoding = 0;
  for (;;) {
    off_t num = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    const int r = mpg123_decode_frame(h.get(), &num, &audio, &bytes);
    // This message comes ahead of the audio it describes and brings no samples. It is not counted
    // as a frame, but sets the channels and encoding by which the byte counts below are divided.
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
