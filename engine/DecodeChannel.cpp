/*
 * Serves decoded samples and peak levels from one decoder, under one mutex. Levels and data share
 * the decoder's position, so GetLevel uses up the audio it measures. Reading to the stated length
 * clears active_, after which both refuse until a seek works it out anew.
 */
#include "DecodeChannel.h"

#include <algorithm>
#include <cstdlib>

namespace AudioLib::detail {

// The level block is a fiftieth of a second: at 44100 Hz with 4-byte frames, 882 frames or 3528
// bytes. A rate below 50 makes it 0, which GetLevel reports as an error.
DecodeChannel::DecodeChannel(std::unique_ptr<AudioDecoder> decoder)
    : decoder_(std::move(decoder)),
      rate_(decoder_->SampleRate()),
      channels_(decoder_->Channels()),
      length_(decoder_->LengthBytes()),
      levelBytes_(rate_ / 50 * decoder_->FrameBytes()),
      levelBuffer_(levelBytes_ / sizeof(std::int16_t)),
      active_(decoder_->PositionBytes() < length_) {}

std::uint64_t DecodeChannel::PositionBytes() {
  std::lock_guard lock(mutex_);
  return decoder_->PositionBytes();
}

bool DecodeChannel::SetPositionBytes(std::uint64_t pos) {
  std::lock_guard lock(mutex_);
  // A position past the end leaves the channel at the end, as after reading everything.
  const bool ok = decoder_->SeekBytes(std::min(pos, length_)) && pos <= length_;
  // Taken from where the decoder really stands, so it holds after a failed seek too.
  active_ = decoder_->PositionBytes() < length_;
  return ok;
}

std::uint32_t DecodeChannel::IsActive() {
  std::lock_guard lock(mutex_);
  return active_ ? kActivePlaying : kActiveStopped;
}

std::uint32_t DecodeChannel::GetLevel() {
  std::lock_guard lock(mutex_);
  if (!active_ || levelBytes_ == 0) return kLevelError;
  const std::size_t got = decoder_->Read(levelBuffer_.data(), levelBytes_);
  // A short last block ends the channel but is still measured.
  if (got < levelBytes_ || decoder_->PositionBytes() >= length_) active_ = false;
  if (got == 0) return kLevelError;  // the decoder gave out before its stated length

  // Peaks as non-negative ints, so that -32768 reads 32768.
  int left = 0;
  int right = 0;
  const std::size_t samples = got / sizeof(std::int16_t);
  const std::int16_t* s = levelBuffer_.data();
  if (channels_ == 2) {
    for (std::size_t i = 0; i + 1 < samples; i += 2) {
      left = std::max(left, std::abs(int{s[i]}));
      right = std::max(right, std::abs(int{s[i + 1]}));
    }
  } else {
    for (std::size_t i = 0; i < samples; ++i) left = std::max(left, std::abs(int{s[i]}));
    right = left;
  }
  // Left goes in the low half, right in the high: 32768 and 1 give 0x00018000.
  return static_cast<std::uint32_t>(left) | (static_cast<std::uint32_t>(right) << 16);
}

std::uint32_t DecodeChannel::GetData(void* buffer, std::uint32_t length) {
  std::lock_guard lock(mutex_);
  if (!active_) return kDataError;  // nothing left to give
  const std::size_t got = decoder_->Read(buffer, length);
  if (decoder_->PositionBytes() >= length_) active_ = false;
  // A request smaller than a frame may get nothing before the end, so it does not end the channel.
  if (got == 0 && length >= decoder_->FrameBytes()) {
    active_ = false;  // the decoder gave out before its stated length
    return kDataError;
  }
  return static_cast<std::uint32_t>(got);
}

std::unique_ptr<AudioDecoder> DecodeChannel::CloneDecoder() {
  std::lock_guard lock(mutex_);
  return decoder_->Clone();
}

// Checked here because the constructor dereferences the decoder at once.
std::shared_ptr<AudioChannel> CreateDecodeChannel(std::unique_ptr<AudioDecoder> decoder) {
  if (!decoder || decoder->SampleRate() == 0 || decoder->Channels() == 0) return nullptr;
  return std::make_shared<DecodeChannel>(std::move(decoder));
}

}  // namespace AudioLib::detail
