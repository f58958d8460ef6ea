#pragma once
// Renders a tracker module (MOD, XM, S3M, IT, ...) held in the caller's memory through libopenmpt,
// as 44100 Hz stereo 16-bit, playing the song once. libopenmpt keeps its own copy of the module
// data, so the block may go away after opening. Owned by one channel, which serialises every call.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "AudioDecoder.h"

struct openmpt_module;

namespace AudioLib::detail {

class ModuleDecoder final : public AudioDecoder {
 public:
  static constexpr std::uint32_t kRate = 44100;

  // nullptr when libopenmpt does not recognise the data.
  static std::unique_ptr<ModuleDecoder> Open(const void* data, std::size_t size);
  ~ModuleDecoder() override;
  ModuleDecoder(const ModuleDecoder&) = delete;
  ModuleDecoder& operator=(const ModuleDecoder&) = delete;

  std::uint32_t SampleRate() const override { return kRate; }
  std::uint32_t Channels() const override { return 2; }
  std::uint64_t LengthBytes() const override { return lengthFrames_ * FrameBytes(); }
  std::uint64_t PositionBytes() const override { return positionFrames_ * FrameBytes(); }
  bool SeekBytes(std::uint64_t pos) override;
  std::size_t Read(void* dst, std::size_t bytes) override;
  // nullptr: libopenmpt cannot copy a module, and the data it was opened from may be gone.
  std::unique_ptr<AudioDecoder> Clone() const override { return nullptr; }

 private:
  struct ModuleDeleter {
    void operator()(openmpt_module* module) const noexcept;
  };
  using ModulePtr = std::unique_ptr<openmpt_module, ModuleDeleter>;

  explicit ModuleDecoder(ModulePtr module, std::uint64_t lengthFrames);

  ModulePtr module_;
  std::uint64_t lengthFrames_;
  std::uint64_t positionFrames_ = 0;
};

}  // namespace AudioLib::detail
