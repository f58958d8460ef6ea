#include "Mp3Decoder.h"

#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

namespace AudioLib::detail {
namespace {

// After a seek, decoding restarts this many frames before the target so that the Layer III bit
// reservoir (up to 511 bytes back, which at 8 kbit/s spans some 24 frames) and the synthesis
// filter hold what they would hold when decoding straight through.
constexpr std::uint64_t kLayer3PrerollFrames = 32;
constexpr std::uint64_t kLayer12PrerollFrames = 2;
// The synthesis filter's ring buffer advances one of 16 slots per subband sample, and libmpg123
// resets its phase only when a stream is opened. Restarting at a frame number divisible by 16
// gives the same phase as a straight decode from frame 0, hence bit-identical samples.
constexpr std::uint64_t kPhaseFrames = 16;
// Frames whose main data make up the bit reservoir a Layer III restart is given: the largest
// reservoir even at the lowest bit rates.
constexpr std::uint64_t kReservoirFrames = 32;
// A VBRI tag stands 32 bytes into the frame body (36 from the frame's first byte), whatever the
// channel mode and version.
constexpr std::size_t kVbriBodyOffset = 32;
// A file is read in pieces of this size: libmpg123 asks for a frame header, then its body, some
// hundred bytes each, which one system call apiece would cost more than the decoding.
constexpr std::size_t kFileReadBytes = 64 * 1024;

}  // namespace

void Mp3Decoder::HandleDeleter::operator()(mpg123_handle_struct* handle) const noexcept {
  mpg123_delete(handle);
}

Mp3Decoder::File::~File() {
  if (fd >= 0) ::close(fd);
}

Mp3Decoder::Mp3Decoder(const unsigned char* data, std::size_t size) : block_{data, size, 0} {}

Mp3Decoder::Mp3Decoder(std::shared_ptr<const File> file, std::size_t size) : block_{nullptr, size, 0} {
  block_.file = std::move(file);
}

Mp3Decoder::~Mp3Decoder() = default;

std::unique_ptr<Mp3Decoder> Mp3Decoder::Open(const void* data, std::size_t size) {
  if (data == nullptr || size == 0) return nullptr;
  std::unique_ptr<Mp3Decoder> decoder(new Mp3Decoder(static_cast<const unsigned char*>(data), size));
  if (!decoder->Init()) return nullptr;
  return decoder;
}

std::unique_ptr<Mp3Decoder> Mp3Decoder::OpenFile(const char* path, std::uint64_t offset,
                                                 std::uint64_t length) {
  if (path == nullptr) return nullptr;
  auto file = std::make_shared<File>();
  file->fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (file->fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(file->fd, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (offset >= size) return nullptr;
  const std::uint64_t bytes = length == 0 ? size - offset : std::min(length, size - offset);
  if (bytes > std::numeric_limits<std::size_t>::max() / 2) return nullptr;
  file->offset = offset;
  ::posix_fadvise(file->fd, static_cast<off_t>(offset), static_cast<off_t>(bytes), POSIX_FADV_SEQUENTIAL);
  std::unique_ptr<Mp3Decoder> decoder(new Mp3Decoder(std::move(file), static_cast<std::size_t>(bytes)));
  if (!decoder->Init()) return nullptr;
  return decoder;
}

// A handle with this decoder's settings reading block_, open to every rate and channel count.
bool Mp3Decoder::NewHandle() {
  int err = MPG123_OK;
  handle_.reset(mpg123_new(nullptr, &err));
  if (!handle_) return false;
  mpg123_handle* h = handle_.get();
  // Gapless trimming would shift decoded samples against the frame time line; fuzzy seeks guess.
  mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS | MPG123_FUZZY, 0);
  // Tags are skipped unparsed: every seek reopens the stream, and a large cover picture would be
  // read again each time.
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2, 0);
  // Junk between frames is skipped however long it is, as players do; the default gives up after
  // 1024 bytes and ends the stream there.
  mpg123_param(h, MPG123_RESYNC_LIMIT, -1, 0);
  // Allow 16-bit at every rate and both channel counts, so the first frame picks its own.
  mpg123_format_none(h);
  const long* rates = nullptr;
  std::size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (std::size_t i = 0; i < rateCount; ++i)
    mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  return mpg123_replace_reader_handle(h, &Mp3Decoder::ReadBlock, &Mp3Decoder::SeekBlock, nullptr) ==
         MPG123_OK;
}

// Keeps the stream's first format for the whole stream: a later frame with another rate or channel
// count is converted rather than changing the meaning of byte positions.
void Mp3Decoder::KeepFormat() {
  mpg123_handle* h = handle_.get();
  mpg123_format_none(h);
  mpg123_format(h, static_cast<long>(rate_), static_cast<int>(channels_), MPG123_ENC_SIGNED_16);
  // Seeks choose their own restart frame (SeekBytes); libmpg123 adds the one Layer III frame it
  // always decodes ahead and nothing more.
  mpg123_param(h, MPG123_PREFRAMES, layer_ == 3 ? 1 : 0, 0);
}

bool Mp3Decoder::Init() {
  if (!NewHandle()) return false;
  mpg123_handle* h = handle_.get();
  block_.pos = 0;
  if (mpg123_open_handle(h, &block_) != MPG123_OK) return false;
  if (HideVbriFrame()) {
    block_.pos = 0;
    if (mpg123_open_handle(h, &block_) != MPG123_OK) return false;
  }

  long rate = 0;
  int channels = 0;
  int encoding = 0;
  if (mpg123_getformat(h, &rate, &channels, &encoding) != MPG123_OK) return false;
  if (rate <= 0 || (channels != 1 && channels != 2) || encoding != MPG123_ENC_SIGNED_16) return false;
  mpg123_frameinfo info{};
  if (mpg123_info(h, &info) != MPG123_OK) return false;
  const int spf = mpg123_spf(h);
  if (spf <= 0) return false;
  rate_ = static_cast<std::uint32_t>(rate);
  channels_ = static_cast<std::uint32_t>(channels);
  samplesPerFrame_ = static_cast<std::uint32_t>(spf);
  layer_ = info.layer;

  KeepFormat();

  if (mpg123_scan(h) != MPG123_OK) return false;
  const off_t length = mpg123_length(h);
  if (length <= 0) return false;
  lengthSamples_ = static_cast<std::uint64_t>(length);
  off_t* offsets = nullptr;
  off_t step = 1;
  std::size_t fill = 0;
  if (mpg123_index(h, &offsets, &step, &fill) == MPG123_OK && offsets != nullptr && fill > 0) {
    index_.assign(offsets, offsets + fill);
    indexStep_ = step;
  }

  // Random bytes pass the header checks now and then; a stream counts only when its first
  // frame decodes.
  if (!Restart()) return false;
  std::array<unsigned char, 1152 * 2 * 2> probe{};
  if (Read(probe.data(), std::min<std::size_t>(probe.size(), samplesPerFrame_ * FrameBytes())) == 0)
    return false;
  return Restart();
}

std::unique_ptr<AudioDecoder> Mp3Decoder::Clone() const {
  std::unique_ptr<Mp3Decoder> copy(block_.file ? new Mp3Decoder(block_.file, block_.size)
                                               : new Mp3Decoder(block_.data, block_.size));
  copy->block_.holeAt = block_.holeAt;
  copy->block_.holeBytes = block_.holeBytes;
  copy->index_ = index_;
  copy->indexStep_ = indexStep_;
  copy->rate_ = rate_;
  copy->channels_ = channels_;
  copy->samplesPerFrame_ = samplesPerFrame_;
  copy->layer_ = layer_;
  copy->lengthSamples_ = lengthSamples_;
  // Every seek already starts from a fresh open of the handle with the index handed in, so the
  // copy is in the state this decoder is in after its own last Restart.
  if (!copy->NewHandle()) return nullptr;
  copy->KeepFormat();
  if (!copy->Restart()) return nullptr;
  return copy;
}

// libmpg123 drops a leading Xing or Info frame itself but decodes a VBRI frame as a frame of
// silence, which would put every sample one frame late against the frame time line. The frame holds
// no audio: it is left out of the memory libmpg123 reads. True when it was found; the handle then
// needs opening again.
bool Mp3Decoder::HideVbriFrame() {
  mpg123_handle* h = handle_.get();
  const int next = mpg123_framebyframe_next(h);
  if (next != MPG123_OK && next != MPG123_NEW_FORMAT) return false;
  unsigned char* body = nullptr;
  std::size_t bodyBytes = 0;
  if (mpg123_framedata(h, nullptr, &body, &bodyBytes) != MPG123_OK || body == nullptr) return false;
  if (bodyBytes < kVbriBodyOffset + 4 || std::memcmp(body + kVbriBodyOffset, "VBRI", 4) != 0) return false;
  const off_t at = mpg123_framepos(h);
  if (at < 0 || static_cast<std::uint64_t>(at) >= block_.size) return false;
  block_.holeAt = static_cast<std::size_t>(at);
  block_.holeBytes = std::min(4 + bodyBytes, block_.size - block_.holeAt);
  return true;
}

bool Mp3Decoder::Restart() {
  mpg123_handle* h = handle_.get();
  positionSamples_ = 0;
  pending_ = nullptr;
  pendingBytes_ = 0;
  block_.pos = 0;
  block_.prefix = nullptr;
  block_.prefixBytes = 0;
  block_.from = 0;
  if (mpg123_open_handle(h, &block_) != MPG123_OK) return false;
  if (!index_.empty() && mpg123_set_index(h, index_.data(), indexStep_, index_.size()) != MPG123_OK)
    return false;
  return true;
}

// A Layer III restart leaves libmpg123 short of the bit reservoir for the next few frames, and
// from there it does not bring the synthesis filter's ring to where a straight decode has it,
// whatever the restart frame's number: now and then a sample comes out one step off, even minutes
// later. So the stream is opened afresh at silent frames made here, the last of which holds as
// main data the bytes the restart frame refers back to: like the file's first frame they need no
// reservoir, and every frame after them finds its own. done stays false when the stream does not
// allow this (free format, too near the start, a stream libmpg123 cannot step through); the handle
// is then in no particular state.
bool Mp3Decoder::RestartWithReservoir(std::uint64_t frame, bool& done) {
  done = false;
  const std::uint64_t ringSteps = samplesPerFrame_ / 32;  // synthesis runs per frame
  if (frame < kLayer3PrerollFrames + kReservoirFrames + kPhaseFrames) return true;
  // The silent frame that decodes stands for frame restart - 1; by then a straight decode has run
  // the filter for restart - 1 frames, which must be whole turns of its ring.
  std::uint64_t restart = frame - kLayer3PrerollFrames;
  while ((restart - 1) * ringSteps % kPhaseFrames != 0) --restart;

  if (!Restart()) return false;
  mpg123_handle* h = handle_.get();
  // libmpg123 starts one Layer III frame ahead of the frame it seeks to.
  const std::uint64_t first = restart - kReservoirFrames;
  if (mpg123_seek_frame(h, static_cast<off_t>(first + 1), SEEK_SET) != static_cast<off_t>(first + 1))
    return false;
  // libmpg123 lands a frame late now and then; the frame numbers read tell where it is.
  std::vector<unsigned char> mainData;
  unsigned long header = 0;
  off_t at = -1;
  for (std::uint64_t i = 0; i <= 2 * kReservoirFrames && at < 0; ++i) {
    int next = mpg123_framebyframe_next(h);
    if (next == MPG123_NEW_FORMAT) next = mpg123_framebyframe_next(h);
    if (next != MPG123_OK) return false;
    unsigned char* body = nullptr;
    std::size_t bodyBytes = 0;
    if (mpg123_framedata(h, &header, &body, &bodyBytes) != MPG123_OK || body == nullptr) return false;
    const off_t number = mpg123_tellframe(h) - 1;
    if (number > static_cast<off_t>(restart)) return false;
    if (number == static_cast<off_t>(restart)) {
      at = mpg123_framepos(h);
    } else {
      const bool mpeg1 = ((header >> 19) & 3) == 3;
      const bool mono = ((header >> 6) & 3) == 3;
      const std::size_t side = (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17)) + (header & 0x10000 ? 0 : 2);
      if (bodyBytes > side) mainData.insert(mainData.end(), body + side, body + bodyBytes);
    }
  }
  if (at < 0) return false;
  if (((header >> 12) & 15) == 0) return true;  // free format: every frame must keep its size

  // The silent frames: the restart frame's header at the highest bit rate, without CRC or
  // padding, side information all zero (no reservoir, no Huffman data). libmpg123 gives no samples for
  // the first; the second decodes as silence and carries the reservoir at its end.
  const bool mpeg1 = ((header >> 19) & 3) == 3;
  const bool mono = ((header >> 6) & 3) == 3;
  const unsigned long silent = (header & ~0xF200ul) | 0x10000ul | (14ul << 12);
  const std::uint64_t kbps = mpeg1 ? 320 : 160;
  const std::size_t bytes = static_cast<std::size_t>((mpeg1 ? 144 : 72) * kbps * 1000 / rate_);
  const std::size_t side = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  const std::size_t reservoir = std::min(mainData.size(), bytes - 4 - side);
  reservoirFrames_.assign(2 * bytes, 0);
  for (std::size_t i = 0; i < 4; ++i) {
    reservoirFrames_[i] = static_cast<unsigned char>(silent >> (24 - 8 * i));
    reservoirFrames_[bytes + i] = reservoirFrames_[i];
  }
  std::memcpy(reservoirFrames_.data() + 2 * bytes - reservoir, mainData.data() + mainData.size() - reservoir,
              reservoir);

  block_.pos = 0;
  block_.prefix = reservoirFrames_.data();
  block_.prefixBytes = reservoirFrames_.size();
  block_.from = static_cast<std::size_t>(at);
  pending_ = nullptr;
  pendingBytes_ = 0;
  if (mpg123_open_handle(h, &block_) != MPG123_OK) return false;
  positionSamples_ = (restart - 1) * samplesPerFrame_;
  done = true;
  return true;
}

bool Mp3Decoder::SeekBytes(std::uint64_t pos) {
  const std::uint64_t target = std::min<std::uint64_t>(pos / FrameBytes(), lengthSamples_);
  if (layer_ == 3) {
    bool done = false;
    const std::uint64_t frame = target / samplesPerFrame_;
    bool ok = RestartWithReservoir(frame, done) && done;
    // Near the start a straight decode is cheap and exact.
    if (!ok && frame < kLayer3PrerollFrames + kReservoirFrames + kPhaseFrames) ok = Restart();
    if (ok) {
      ok = Skip(target - positionSamples_);
      if (!ok) positionSamples_ = lengthSamples_;  // unknown state: report the end rather than guess
      return ok;
    }
  }
  const std::uint64_t preroll = layer_ == 3 ? kLayer3PrerollFrames : kLayer12PrerollFrames;
  const std::uint64_t lead = layer_ == 3 ? 1 : 0;  // the frame libmpg123 decodes ahead itself
  const std::uint64_t frame = target / samplesPerFrame_;
  std::uint64_t start = 0;  // the sample libmpg123 seeks to; it starts decoding lead frames earlier
  if (frame >= preroll + lead) {
    const std::uint64_t restartFrame = (frame - preroll - lead) / kPhaseFrames * kPhaseFrames;
    start = (restartFrame + lead) * samplesPerFrame_;
  }
  bool ok = Restart();
  if (ok && start > 0) {
    const off_t got = mpg123_seek(handle_.get(), static_cast<off_t>(start), SEEK_SET);
    ok = got == static_cast<off_t>(start);
    if (ok) positionSamples_ = start;
  }
  if (ok) ok = Skip(target - positionSamples_);
  if (!ok) positionSamples_ = lengthSamples_;  // unknown state: report the end rather than guess
  return ok;
}

bool Mp3Decoder::Skip(std::uint64_t samples) {
  while (samples > 0) {
    const void* at = nullptr;
    const std::size_t got = View(at, static_cast<std::size_t>(std::min<std::uint64_t>(
                                         samples * FrameBytes(), std::uint64_t{1} << 30)));
    if (got == 0) return false;
    samples -= got / FrameBytes();
  }
  return true;
}

// The next frame's output into pending_; false at the end or on an error. Frames that give no
// samples are passed over, as mpg123_read does.
bool Mp3Decoder::DecodeFrame() {
  pending_ = nullptr;
  pendingBytes_ = 0;
  int formatNotices = 0;
  for (;;) {
    off_t frame = 0;
    unsigned char* audio = nullptr;
    std::size_t bytes = 0;
    const int result = mpg123_decode_frame(handle_.get(), &frame, &audio, &bytes);
    if (result == MPG123_NEW_FORMAT && ++formatNotices <= 2) continue;
    if (result != MPG123_OK) return false;
    if (bytes > 0 && audio != nullptr) {
      pending_ = audio;
      pendingBytes_ = bytes;
      return true;
    }
  }
}

std::size_t Mp3Decoder::View(const void*& at, std::size_t bytes) {
  const std::size_t frameBytes = FrameBytes();
  const std::uint64_t left = lengthSamples_ > positionSamples_ ? lengthSamples_ - positionSamples_ : 0;
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(bytes / frameBytes, left)) * frameBytes;
  if (want == 0) return 0;
  if (pendingBytes_ < frameBytes && !DecodeFrame()) return 0;
  const std::size_t got = std::min(want, pendingBytes_ - pendingBytes_ % frameBytes);
  at = pending_;
  pending_ += got;
  pendingBytes_ -= got;
  positionSamples_ += got / frameBytes;
  return got;
}

std::size_t Mp3Decoder::Read(void* dst, std::size_t bytes) {
  auto* out = static_cast<unsigned char*>(dst);
  std::size_t done = 0;
  while (done < bytes) {
    const void* at = nullptr;
    const std::size_t got = View(at, bytes - done);
    if (got == 0) break;
    std::memcpy(out + done, at, got);
    done += got;
  }
  return done;
}

ssize_t Mp3Decoder::ReadBlock(void* block, void* dst, std::size_t bytes) {
  auto* b = static_cast<Block*>(block);
  const std::size_t n = std::min(bytes, b->Shown() - b->pos);
  auto* out = static_cast<unsigned char*>(dst);
  const std::size_t head = b->pos < b->prefixBytes ? std::min(n, b->prefixBytes - b->pos) : 0;
  if (head > 0) std::memcpy(out, b->prefix + b->pos, head);
  if (n > head && !ReadShown(*b, b->pos + head - b->prefixBytes + b->from, out + head, n - head)) return -1;
  b->pos += n;
  return static_cast<ssize_t>(n);
}

// n bytes of the memory as shown, from the shown byte pos on: those before the hole, then those
// behind it.
bool Mp3Decoder::ReadShown(Block& b, std::size_t pos, unsigned char* out, std::size_t n) {
  const std::size_t before = pos < b.holeAt ? std::min(n, b.holeAt - pos) : 0;
  const std::size_t after = pos + before + (pos + before >= b.holeAt ? b.holeBytes : 0);
  return Fetch(b, pos, out, before) && Fetch(b, after, out + before, n - before);
}

// n bytes of the memory or the file's range from byte pos on; false when the file gives fewer
// (it was cut short or could not be read).
bool Mp3Decoder::Fetch(Block& b, std::size_t pos, unsigned char* out, std::size_t n) {
  if (n == 0) return true;
  if (b.data != nullptr) {
    std::memcpy(out, b.data + pos, n);
    return true;
  }
  const int fd = b.file->fd;
  const auto at = [&](std::size_t p) { return static_cast<off_t>(b.file->offset + p); };
  while (n > 0) {
    if (pos >= b.cacheAt && pos < b.cacheAt + b.cacheBytes) {
      const std::size_t k = std::min(n, b.cacheAt + b.cacheBytes - pos);
      std::memcpy(out, b.cache.data() + (pos - b.cacheAt), k);
      pos += k;
      out += k;
      n -= k;
      continue;
    }
    if (n >= kFileReadBytes) {  // a large read goes straight to its destination
      const ssize_t got = ::pread(fd, out, n, at(pos));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      pos += static_cast<std::size_t>(got);
      out += got;
      n -= static_cast<std::size_t>(got);
      continue;
    }
    b.cache.resize(kFileReadBytes);
    b.cacheAt = pos;
    b.cacheBytes = 0;
    const std::size_t want = std::min(kFileReadBytes, b.size - pos);
    while (b.cacheBytes < want) {
      const ssize_t got =
          ::pread(fd, b.cache.data() + b.cacheBytes, want - b.cacheBytes, at(pos + b.cacheBytes));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      b.cacheBytes += static_cast<std::size_t>(got);
    }
    if (b.cacheBytes == 0) return false;
  }
  return true;
}

off_t Mp3Decoder::SeekBlock(void* block, off_t offset, int whence) {
  auto* b = static_cast<Block*>(block);
  off_t base = 0;
  if (whence == SEEK_CUR)
    base = static_cast<off_t>(b->pos);
  else if (whence == SEEK_END)
    base = static_cast<off_t>(b->Shown());
  else if (whence != SEEK_SET)
    return -1;
  const off_t pos = base + offset;
  if (pos < 0 || pos > static_cast<off_t>(b->Shown())) return -1;
  b->pos = static_cast<std::size_t>(pos);
  return pos;
}

std::unique_ptr<AudioDecoder> OpenMp3Decoder(const void* data, std::size_t size) {
  return Mp3Decoder::Open(data, size);
}

std::unique_ptr<AudioDecoder> OpenMp3File(const char* path, std::uint64_t offset, std::uint64_t length) {
  return Mp3Decoder::OpenFile(path, offset, length);
}

}  // namespace AudioLib::detail
