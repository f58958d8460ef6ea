#pragma once
// A decoding channel: its caller pulls PCM (GetData) or 20 ms peak levels (GetLevel) from the
// decoder it owns, never played. Used by one worker at a time (level scan, renderer, export) while
// other threads may query its length and position, so a mutex serialises the decoder.

#include <cstdint>
#include <memory>
#include <mutex>

#include "AudioChannel.h"

namespace AudioLib::detail {

class DecodeChannel final : public AudioChannel {
 public:
  explicit DecodeChannel(std::unique_ptr<AudioDecoder> decoder);

  std::uint32_t SampleRate() const override { return rate_; }
  std::uint32_t Channels() const override { return channels_; }
  std::uint64_t LengthBytes() const override { return length_; }
  std::uint64_t PositionBytes() override;
  bool SetPositionBytes(std::uint64_t pos) override;
  std::uint32_t IsActive() override;

  std::uint32_t GetLevel() override;
  std::uint32_t GetData(void* buffer, std::uint32_t length) override;
  std::unique_ptr<AudioDecoder> CloneDecoder() override;

  // Bytes one level reading consumes: 0.02 s in whole sample frames.
  std::uint32_t LevelBytes() const { return levelBytes_; }

 private:
  std::mutex mutex_;
  std::unique_ptr<AudioDecoder> decoder_;
  const std::uint32_t rate_;
  const std::uint32_t channels_;
  const std::uint64_t length_;
  const std::uint32_t levelBytes_;
  bool active_;  // data remains; cleared by the read that takes the last bytes
};

}  // namespace AudioLib::detail
