#pragma once
// One channel of the audio library layer: a decoding channel (read by its caller) or a playback
// channel (fed to the sound server). The layer's registry owns channels through shared_ptr, so a
// call in progress on one thread keeps its channel alive while another thread frees the handle.
// Every method must be safe to call from any thread.

#include <cstdint>
#include <memory>

#include "AudioDecoder.h"
#include "AudioLibrary.h"

namespace AudioLib::detail {

class AudioChannel {
 public:
  virtual ~AudioChannel() = default;

  virtual std::uint32_t SampleRate() const = 0;
  virtual std::uint32_t Channels() const = 0;
  virtual std::uint64_t LengthBytes() const = 0;
  virtual std::uint64_t PositionBytes() = 0;
  virtual bool SetPositionBytes(std::uint64_t pos) = 0;
  virtual std::uint32_t IsActive() = 0;

  // Playback only; decoding channels refuse.
  virtual bool Play(bool /*restart*/) { return false; }
  virtual bool Pause() { return false; }
  virtual bool Stop() { return false; }
  virtual bool SetRate(float /*hz*/) { return false; }
  virtual float Rate() const { return static_cast<float>(SampleRate()); }
  virtual bool SetTempo(float /*tempo*/) { return false; }
  virtual float Tempo() const { return 1.0f; }
  virtual std::uint32_t SetFlags(std::uint32_t flags, std::uint32_t mask) {
    flags_ = (flags_ & ~mask) | (flags & mask);
    return flags_;
  }
  virtual void OutputLost() {}  // the sound server went away or the output was freed

  // Decoding only; playback channels refuse.
  virtual std::uint32_t GetLevel() { return kLevelError; }
  virtual std::uint32_t GetData(void* /*buffer*/, std::uint32_t /*length*/) { return kDataError; }
  // A copy of the decoder at position 0 (AudioDecoder::Clone); nullptr when there is none.
  virtual std::unique_ptr<AudioDecoder> CloneDecoder() { return nullptr; }

 protected:
  std::uint32_t flags_ = 0;
};

std::shared_ptr<AudioChannel> CreateDecodeChannel(std::unique_ptr<AudioDecoder> decoder);
// nullptr when the output is not initialised or the server refuses the stream.
std::shared_ptr<AudioChannel> CreatePlaybackChannel(std::unique_ptr<AudioDecoder> decoder);

// The output side: the connection to the sound server.
bool OutputInit();
OutputStatus OutputState();
void OutputStopAll();
void OutputFree();

}  // namespace AudioLib::detail
