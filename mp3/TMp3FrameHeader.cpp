#include "TMp3FrameHeader.h"

#include <cmath>
#include <cstring>

namespace {

// Bitrates in kbit/s by row (1: ISO/IEC 11172-3; 2: the lower-sampling-frequency table of
// ISO/IEC 13818-3, also used by MPEG 2.5), layer and bitrate index 1..14.
constexpr int kBitrate[2][3][15] = {{{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
                                    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};

// Sample rates in Hz by row (MPEG 1, MPEG 2, MPEG 2.5) and index 0..2.
constexpr int kSampleRate[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

// Samples per frame by row (MPEG 1; MPEG 2 and 2.5) and layer.
constexpr int kSamples[2][3] = {{384, 1152, 1152}, {384, 1152, 576}};

}  // namespace

bool TMp3FrameHeader::Decode(const std::uint8_t b[4], TMp3FrameHeader& Header) {
  if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return false;
  const int versionBits = (b[1] >> 3) & 3;
  const int layerBits = (b[1] >> 1) & 3;
  const int bitrateIndex = b[2] >> 4;
  const int rateIndex = (b[2] >> 2) & 3;
  if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
    return false;

  TMp3FrameHeader h;
  h.Version = versionBits == 3 ? 1.0 : versionBits == 2 ? 2.0 : 2.5;
  h.Layer = 4 - layerBits;
  const int row = versionBits == 3 ? 0 : 1;                             // trunc(Version) - 1
  const int rateRow = versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2;  // trunc(Version + 0.5) - 1
  h.BitrateKbps = kBitrate[row][h.Layer - 1][bitrateIndex];
  h.SampleRateHz = kSampleRate[rateRow][rateIndex];
  h.Samples = kSamples[row][h.Layer - 1];
  h.Padding = (b[2] >> 1) & 1;
  h.Mono = (b[3] >> 6) == 3;
  if (h.Layer == 1) {
    // Layer I counts four-byte slots; the padding is one slot.
    h.LengthBytes =
        (static_cast<std::int64_t>(std::trunc(12.0 * h.BitrateKbps * 1000.0 / h.SampleRateHz)) + h.Padding) *
        4;
  } else {
    h.LengthBytes =
        static_cast<std::int64_t>(std::trunc(h.Samples / 8.0 * h.BitrateKbps * 1000.0 / h.SampleRateHz)) +
        h.Padding;
  }
  Header = h;
  return true;
}

int TMp3FrameHeader::InfoTagOffset() const {
  // Header (4) + side information: MPEG 1 32 bytes (17 mono), MPEG 2 and 2.5 17 bytes (9 mono).
  if (Version == 1.0) return Mono ? 21 : 36;
  return Mono ? 13 : 21;
}

bool TMp3FrameHeader::IsInfoFrame(const std::uint8_t* Frame, std::size_t Available) const {
  const auto tagAt = [&](int offset, const char* tag) {
    const std::size_t end = static_cast<std::size_t>(offset) + 4;
    return end <= Available && end <= static_cast<std::size_t>(LengthBytes) &&
           std::memcmp(Frame + offset, tag, 4) == 0;
  };
  const int at = InfoTagOffset();
  return tagAt(at, "Xing") || tagAt(at, "Info") || tagAt(kVbriTagOffset, "VBRI");
}
