#include "DecodeChannel.h"

#include <algorithm>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace AudioLib::detail {

DecodeChannel::DecodeChannel(std::unique_ptr<AudioDecoder> decoder)
    : decoder_(std::move(decoder)),
      rate_(decoder_->SampleRate()),
      channels_(decoder_->Channels()),
      length_(decoder_->LengthBytes()),
      levelBytes_(rate_ / 50 * decoder_->FrameBytes()),
      active_(decoder_->PositionBytes() < length_) {}

std::uint64_t DecodeChannel::PositionBytes() {
  std::lock_guard lock(mutex_);
  return decoder_->PositionBytes();
}

bool DecodeChannel::SetPositionBytes(std::uint64_t pos) {
  std::lock_guard lock(mutex_);
  // A position past the end leaves the channel at the end, as after reading everything.
  const bool ok = decoder_->SeekBytes(std::min(pos, length_)) && pos <= length_;
  active_ = decoder_->PositionBytes() < length_;
  return ok;
}

std::uint32_t DecodeChannel::IsActive() {
  std::lock_guard lock(mutex_);
  return active_ ? kActivePlaying : kActiveStopped;
}

namespace {

// The peaks of each channel of interleaved 16-bit samples, as non-negative ints so that -32768
// reads 32768 (mono: both the same). A reading of the chart runs this over every sample of the
// file, which plain code does in a tenth of the time the decoding takes; eight samples at a time
// (each lane keeps one channel, as 8 is even) it costs a hundredth.
void Peaks(const std::int16_t* Samples, std::size_t Count, std::uint32_t Channels, int& Left, int& Right) {
  const std::size_t channels = Channels == 2 ? 2 : 1;
  int peak[2] = {0, 0};
  std::size_t i = 0;
#if defined(__SSE2__)
  __m128i high = _mm_setzero_si128();
  __m128i low = _mm_setzero_si128();
  __m128i high2 = high;  // two of each, so that one waits less for the other
  __m128i low2 = low;
  for (; i + 16 <= Count; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Samples + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Samples + i + 8));
    high = _mm_max_epi16(high, a);
    low = _mm_min_epi16(low, a);
    high2 = _mm_max_epi16(high2, b);
    low2 = _mm_min_epi16(low2, b);
  }
  alignas(16) std::int16_t highs[8];
  alignas(16) std::int16_t lows[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(highs), _mm_max_epi16(high, high2));
  _mm_store_si128(reinterpret_cast<__m128i*>(lows), _mm_min_epi16(low, low2));
  for (std::size_t j = 0; j < 8; ++j) {
    int& p = peak[j % channels];
    p = std::max({p, int{highs[j]}, -int{lows[j]}});
  }
#endif
  for (; i < Count; ++i) {  // the rest, or everything where there are no such instructions
    int& p = peak[i % channels];
    p = std::max(p, std::abs(int{Samples[i]}));
  }
  Left = peak[0];
  Right = channels == 2 ? peak[1] : peak[0];
}

}  // namespace

std::uint32_t DecodeChannel::GetLevel() {
  std::lock_guard lock(mutex_);
  if (!active_ || levelBytes_ == 0) return kLevelError;
  // The decoder's own output is looked at where it lies, a frame's worth or less at a time.
  int left = 0;
  int right = 0;
  std::size_t got = 0;
  while (got < levelBytes_) {
    const void* at = nullptr;
    const std::size_t shown = decoder_->View(at, levelBytes_ - got);
    if (shown == 0) break;
    int l = 0;
    int r = 0;
    Peaks(static_cast<const std::int16_t*>(at), shown / sizeof(std::int16_t), channels_, l, r);
    left = std::max(left, l);
    right = std::max(right, r);
    got += shown;
  }
  if (got < levelBytes_ || decoder_->PositionBytes() >= length_) active_ = false;
  if (got == 0) return kLevelError;  // the decoder gave out before its stated length
  return static_cast<std::uint32_t>(left) | (static_cast<std::uint32_t>(right) << 16);
}

std::uint32_t DecodeChannel::GetData(void* buffer, std::uint32_t length) {
  std::lock_guard lock(mutex_);
  if (!active_) return kDataError;  // nothing left to give
  const std::size_t got = decoder_->Read(buffer, length);
  if (decoder_->PositionBytes() >= length_) active_ = false;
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

std::shared_ptr<AudioChannel> CreateDecodeChannel(std::unique_ptr<AudioDecoder> decoder) {
  if (!decoder || decoder->SampleRate() == 0 || decoder->Channels() == 0) return nullptr;
  return std::make_shared<DecodeChannel>(std::move(decoder));
}

}  // namespace AudioLib::detail
