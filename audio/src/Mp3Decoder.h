#pragma once
// Decodes MPEG audio (MPEG 1, 2 and 2.5, Layers I-III) through libmpg123's reader callbacks, either
// from a memory block owned by the caller, read in place (never copied; it must outlive the
// decoder), or from a file read in pieces into a small buffer of the decoder's own, so that no more
// of a file of any length is held than that. Owned by one channel, which serialises every call.
//
// Output is 16-bit signed at the file's own rate and channel count, with gapless trimming off and
// the Xing/Info/VBRI frame skipped, so sample n belongs to audio frame n / samples-per-frame.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "AudioDecoder.h"

struct mpg123_handle_struct;

namespace AudioLib::detail {

class Mp3Decoder final : public AudioDecoder {
 public:
  // nullptr when the block holds no decodable MPEG audio.
  static std::unique_ptr<Mp3Decoder> Open(const void* data, std::size_t size);
  // The same over length bytes of the file at path from offset (0: to its end); nullptr also when
  // the file cannot be opened or read.
  static std::unique_ptr<Mp3Decoder> OpenFile(const char* path, std::uint64_t offset, std::uint64_t length);
  ~Mp3Decoder() override;
  Mp3Decoder(const Mp3Decoder&) = delete;
  Mp3Decoder& operator=(const Mp3Decoder&) = delete;

  std::uint32_t SampleRate() const override { return rate_; }
  std::uint32_t Channels() const override { return channels_; }
  std::uint64_t LengthBytes() const override { return lengthSamples_ * FrameBytes(); }
  std::uint64_t PositionBytes() const override { return positionSamples_ * FrameBytes(); }
  bool SeekBytes(std::uint64_t pos) override;
  std::size_t Read(void* dst, std::size_t bytes) override;
  // Shows libmpg123's own output buffer: the chart's readings look at every sample of a file, and
  // copying them first costs more than the peaks themselves.
  std::size_t View(const void*& at, std::size_t bytes) override;
  // Reuses the length scan, the frame index and the hidden VBRI frame; the memory must still be
  // there. The copy of a file decoder shares its open file (pread keeps no position).
  std::unique_ptr<AudioDecoder> Clone() const override;

  std::uint32_t SamplesPerFrame() const { return samplesPerFrame_; }

 private:
  // An open file and the range of it decoded; closed with the last decoder sharing it.
  struct File {
    int fd = -1;
    std::uint64_t offset = 0;
    ~File();
  };
  // The memory (or the file's range) as libmpg123 reads it: the bytes [holeAt, holeAt + holeBytes)
  // are left out, and pos counts what is shown. After a Layer III seek the stream shown starts with
  // the prefix and goes on at the shown byte from.
  struct Block {
    const unsigned char* data;  // null for a file
    std::size_t size;
    std::size_t pos;
    std::shared_ptr<const File> file = nullptr;
    // The file's bytes [cacheAt, cacheAt + cacheBytes) as last read.
    std::vector<unsigned char> cache{};
    std::size_t cacheAt = 0;
    std::size_t cacheBytes = 0;
    std::size_t holeAt = 0;
    std::size_t holeBytes = 0;
    const unsigned char* prefix = nullptr;
    std::size_t prefixBytes = 0;
    std::size_t from = 0;
    std::size_t Shown() const { return prefixBytes + size - holeBytes - from; }
  };
  struct HandleDeleter {
    void operator()(mpg123_handle_struct* handle) const noexcept;
  };
  using HandlePtr = std::unique_ptr<mpg123_handle_struct, HandleDeleter>;

  Mp3Decoder(const unsigned char* data, std::size_t size);
  Mp3Decoder(std::shared_ptr<const File> file, std::size_t size);
  bool Init();
  bool NewHandle();
  void KeepFormat();
  bool HideVbriFrame();
  bool Restart();
  bool RestartWithReservoir(std::uint64_t frame, bool& done);
  bool Skip(std::uint64_t samples);
  bool DecodeFrame();

  static ssize_t ReadBlock(void* block, void* dst, std::size_t bytes);
  static off_t SeekBlock(void* block, off_t offset, int whence);
  static bool ReadShown(Block& block, std::size_t pos, unsigned char* out, std::size_t n);
  static bool Fetch(Block& block, std::size_t pos, unsigned char* out, std::size_t n);

  Block block_;
  HandlePtr handle_;
  std::vector<off_t> index_;  // frame offsets from the length scan, handed to every fresh handle state
  off_t indexStep_ = 1;
  std::uint32_t rate_ = 0;
  std::uint32_t channels_ = 0;
  std::uint32_t samplesPerFrame_ = 0;
  int layer_ = 0;
  std::uint64_t lengthSamples_ = 0;
  std::uint64_t positionSamples_ = 0;
  // The silent frames a Layer III seek starts from, carrying the bit reservoir (Block::prefix).
  std::vector<unsigned char> reservoirFrames_;
  // What is left of the last decoded frame's output, in libmpg123's buffer.
  const unsigned char* pending_ = nullptr;
  std::size_t pendingBytes_ = 0;
};

}  // namespace AudioLib::detail
