#pragma once
// A source of 16-bit signed interleaved PCM over an encoded file in the caller's memory or on disk.
// One decoder belongs to one channel; it is not safe for concurrent use, its channel serialises.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace AudioLib::detail {

class AudioDecoder {
 public:
  virtual ~AudioDecoder() = default;
  virtual std::uint32_t SampleRate() const = 0;
  virtual std::uint32_t Channels() const = 0;
  // Exact decoded length in bytes (whole sample frames).
  virtual std::uint64_t LengthBytes() const = 0;
  // Decoded byte position of the next Read.
  virtual std::uint64_t PositionBytes() const = 0;
  // Sample-exact seek to a byte position (rounded down to a whole sample frame, clamped to the length).
  virtual bool SeekBytes(std::uint64_t pos) = 0;
  // Up to bytes of PCM (a whole number of sample frames); 0 at the end or on a decoding error.
  virtual std::size_t Read(void* dst, std::size_t bytes) = 0;
  // As Read, but the PCM is shown where it lies rather than copied: at points to the bytes, which
  // stay valid until the next call on the decoder. A decoder that decodes into memory of its own
  // shows that memory; the others read into a buffer kept for the purpose.
  virtual std::size_t View(const void*& at, std::size_t bytes) {
    viewBuffer_.resize(bytes);
    at = viewBuffer_.data();
    return Read(viewBuffer_.data(), bytes);
  }
  // A fresh decoder at position 0 over the same memory that takes over what opening worked out
  // (length, format, frame offsets) instead of working it out again; nullptr when it cannot.
  virtual std::unique_ptr<AudioDecoder> Clone() const { return nullptr; }

  std::uint32_t FrameBytes() const { return Channels() * 2; }

 private:
  std::vector<unsigned char> viewBuffer_;
};

// nullptr when the memory holds nothing the decoder can play.
std::unique_ptr<AudioDecoder> OpenMp3Decoder(const void* data, std::size_t size);
// The same over length bytes of the file at path from offset (0: to its end), read in pieces.
std::unique_ptr<AudioDecoder> OpenMp3File(const char* path, std::uint64_t offset, std::uint64_t length);
std::unique_ptr<AudioDecoder> OpenModuleDecoder(const void* data, std::size_t size);

}  // namespace AudioLib::detail
