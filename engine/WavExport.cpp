#include "WavExport.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "AudioHandle.h"
#include "AudioLibrary.h"

namespace {

constexpr std::size_t kHeaderBytes = 44;
constexpr std::uint32_t kReadBytes = 10000;

void Put16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The header with both size fields 0; they are filled in once the data is known.
void PutHeader(std::uint8_t* h, std::uint16_t Channels, std::uint16_t Bits, std::uint32_t SampleRate) {
  const auto BlockAlign = static_cast<std::uint16_t>((Channels * Bits) >> 3);
  const std::uint32_t ByteRate = std::uint32_t{BlockAlign} * SampleRate;
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, 0);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);
  Put16(h + 22, Channels);
  Put32(h + 24, SampleRate);
  Put32(h + 28, ByteRate);
  Put16(h + 32, BlockAlign);
  Put16(h + 34, Bits);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, 0);
}

}  // namespace

void RequireWavFits(std::uint64_t DataBytes) {
  if (DataBytes > std::uint64_t{0xFFFFFFFFu} - (kHeaderBytes - 8)) throw EWavTooLarge();
}

namespace {

// The decoding of one export: the header, then each block of decoded data in order, to a sink.
class TWavDecoder {
 public:
  // Channel is a decoding stream over the audio file. It is not checked: on undecodable input
  // every call below fails with its error value and the result is the bare header. Owned, so an
  // allocation failing below does not leave the stream in the layer's table.
  TWavDecoder(AudioLib::Handle Channel, std::int32_t StartMs, std::int32_t EndMs) : owner_(Channel) {
    const AudioLib::Handle channel = owner_.Get();
    AudioLib::ChannelInfo info;
    AudioLib::ChannelGetInfo(channel, &info);
    float frequency = 0;
    AudioLib::ChannelGetAttribute(channel, AudioLib::kAttribFreq, &frequency);
    channels_ = static_cast<std::uint16_t>(info.chans);
    bits_ = (info.flags & AudioLib::kSample8Bits) != 0 ? 8 : 16;
    sampleRate_ = static_cast<std::uint32_t>(static_cast<std::int64_t>(frequency));

    startByte_ = static_cast<std::int64_t>(AudioLib::ChannelSeconds2Bytes(channel, StartMs / 1000.0));
    endByte_ = static_cast<std::int64_t>(AudioLib::ChannelSeconds2Bytes(channel, EndMs / 1000.0));
    if (startByte_ < 0) startByte_ = 0;
    const auto length = static_cast<std::int64_t>(AudioLib::ChannelGetLength(channel, AudioLib::kPosByte));
    if (length < endByte_) endByte_ = length;
    // What the whole reads below would give, checked before any is made: wrapped size fields
    // would make a file that no reader measures right.
    if (endByte_ - startByte_ > 0 && startByte_ < length) {
      const std::int64_t reads = (endByte_ - startByte_ + kReadBytes - 1) / kReadBytes;
      RequireWavFits(
          static_cast<std::uint64_t>(std::min(length - startByte_, reads * std::int64_t{kReadBytes})));
    }
  }

  bool Decodes() const { return owner_.Get() != 0; }
  // The bytes the range asks for, without the last read's overshoot; 0 for an empty range.
  std::uint64_t RangeBytes() const {
    return endByte_ > startByte_ ? static_cast<std::uint64_t>(endByte_ - startByte_) : 0;
  }

  // The header with both size fields 0, then the data, block by block, to Put; returns the data's
  // byte count.
  template <class PutBytes>
  std::uint64_t Run(PutBytes Put) {
    std::array<std::uint8_t, kHeaderBytes> header;
    PutHeader(header.data(), channels_, bits_, sampleRate_);
    Put(header.data(), header.size());
    const AudioLib::Handle channel = owner_.Get();
    AudioLib::ChannelSetPosition(channel, static_cast<std::uint64_t>(startByte_), AudioLib::kPosByte);
    std::uint64_t data = 0;
    std::array<std::uint8_t, kReadBytes> block;
    while (AudioLib::ChannelIsActive(channel) != AudioLib::kActiveStopped) {
      const auto position =
          static_cast<std::int64_t>(AudioLib::ChannelGetPosition(channel, AudioLib::kPosByte));
      if (position >= endByte_) break;
      const std::uint32_t got = AudioLib::ChannelGetData(channel, block.data(), kReadBytes);
      if (got != AudioLib::kDataError) {
        Put(block.data(), got);
        data += got;
      }
    }
    owner_.Reset();
    return data;
  }

 private:
  TAudioHandle owner_;
  std::uint16_t channels_ = 0;
  std::uint16_t bits_ = 16;
  std::uint32_t sampleRate_ = 0;
  std::int64_t startByte_ = 0;
  std::int64_t endByte_ = 0;
};

}  // namespace

std::unique_ptr<TMemoryStream> DecodeToWav(TMemoryStream* Source, std::int32_t StartMs, std::int32_t EndMs) {
  if (Source == nullptr) return std::make_unique<TMemoryStream>();
  Source->Seek(0);
  TWavDecoder decoder(
      AudioLib::StreamCreateFile(true, Source->Bytes().data(), 0, static_cast<std::uint64_t>(Source->Size()),
                                 AudioLib::kStreamDecode),
      StartMs, EndMs);
  std::vector<std::uint8_t> wav;
  // Room for the last whole read too, so the buffer never grows inside the loop.
  if (decoder.RangeBytes() > 0)
    wav.reserve(kHeaderBytes + static_cast<std::size_t>(decoder.RangeBytes()) + kReadBytes);
  decoder.Run(
      [&](const std::uint8_t* bytes, std::size_t count) { wav.insert(wav.end(), bytes, bytes + count); });
  Put32(wav.data() + 4, static_cast<std::uint32_t>(wav.size() - 8));
  Put32(wav.data() + 40, static_cast<std::uint32_t>(wav.size() - kHeaderBytes));
  return std::make_unique<TMemoryStream>(std::move(wav));
}

namespace {

std::uint64_t WriteWav(TWavDecoder& Decoder, TStream& Out, bool RefuseUndecodable) {
  if (RefuseUndecodable && !Decoder.Decodes()) throw EWavUndecodable();
  const std::int64_t at = Out.Position();
  const std::uint64_t data =
      Decoder.Run([&](const std::uint8_t* bytes, std::size_t count) { Out.Write(bytes, count); });
  std::uint8_t size[4];
  Put32(size, static_cast<std::uint32_t>(data + kHeaderBytes - 8));
  Out.SetPosition(at + 4);
  Out.Write(size, 4);
  Put32(size, static_cast<std::uint32_t>(data));
  Out.SetPosition(at + 40);
  Out.Write(size, 4);
  Out.SetPosition(at + static_cast<std::int64_t>(kHeaderBytes + data));
  return kHeaderBytes + data;
}

}  // namespace

std::uint64_t WriteWav(const void* Data, std::size_t Size, std::int32_t StartMs, std::int32_t EndMs,
                       TStream& Out, bool RefuseUndecodable) {
  TWavDecoder decoder(AudioLib::StreamCreateFile(true, Data, 0, Size, AudioLib::kStreamDecode), StartMs,
                      EndMs);
  return WriteWav(decoder, Out, RefuseUndecodable);
}

std::uint64_t WriteWav(const std::string& Path, std::int32_t StartMs, std::int32_t EndMs, TStream& Out,
                       bool RefuseUndecodable) {
  TWavDecoder decoder(AudioLib::StreamCreateFile(false, Path.c_str(), 0, 0, AudioLib::kStreamDecode), StartMs,
                      EndMs);
  return WriteWav(decoder, Out, RefuseUndecodable);
}
