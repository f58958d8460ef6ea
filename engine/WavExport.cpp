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

std::unique_ptr<TMemoryStream> DecodeToWav(TMemoryStream* Source, std::int32_t StartMs, std::int32_t EndMs) {
  if (Source == nullptr) return std::make_unique<TMemoryStream>();
  Source->Seek(0);
  // The handle is not checked: on undecodable input every call below fails with its error value
  // and the result is the bare header.
  // Owned, so an allocation failing below does not leave the stream in the layer's table.
  TAudioHandle owner(AudioLib::StreamCreateFile(
      true, Source->Bytes().data(), 0, static_cast<std::uint64_t>(Source->Size()), AudioLib::kStreamDecode));
  const AudioLib::Handle channel = owner.Get();
  AudioLib::ChannelInfo info;
  AudioLib::ChannelGetInfo(channel, &info);
  float frequency = 0;
  AudioLib::ChannelGetAttribute(channel, AudioLib::kAttribFreq, &frequency);
  const auto Channels = static_cast<std::uint16_t>(info.chans);
  const std::uint16_t Bits = (info.flags & AudioLib::kSample8Bits) != 0 ? 8 : 16;
  const auto SampleRate = static_cast<std::uint32_t>(static_cast<std::int64_t>(frequency));

  std::vector<std::uint8_t> wav(kHeaderBytes);
  PutHeader(wav.data(), Channels, Bits, SampleRate);

  auto StartByte = static_cast<std::int64_t>(AudioLib::ChannelSeconds2Bytes(channel, StartMs / 1000.0));
  auto EndByte = static_cast<std::int64_t>(AudioLib::ChannelSeconds2Bytes(channel, EndMs / 1000.0));
  if (StartByte < 0) StartByte = 0;
  const auto length = static_cast<std::int64_t>(AudioLib::ChannelGetLength(channel, AudioLib::kPosByte));
  if (length < EndByte) EndByte = length;
  // What the whole reads below would give, checked before any is made: wrapped size fields would
  // make a file that no reader measures right.
  if (EndByte - StartByte > 0 && StartByte < length) {
    const std::int64_t reads = (EndByte - StartByte + kReadBytes - 1) / kReadBytes;
    RequireWavFits(
        static_cast<std::uint64_t>(std::min(length - StartByte, reads * std::int64_t{kReadBytes})));
  }
  // Room for the last whole read too, so the buffer never grows inside the loop.
  if (EndByte - StartByte > 0)
    wav.reserve(kHeaderBytes + static_cast<std::size_t>(EndByte - StartByte) + kReadBytes);
  AudioLib::ChannelSetPosition(channel, static_cast<std::uint64_t>(StartByte), AudioLib::kPosByte);

  std::array<std::uint8_t, kReadBytes> block;
  while (AudioLib::ChannelIsActive(channel) != AudioLib::kActiveStopped) {
    const auto position =
        static_cast<std::int64_t>(AudioLib::ChannelGetPosition(channel, AudioLib::kPosByte));
    if (position >= EndByte) break;
    const std::uint32_t got = AudioLib::ChannelGetData(channel, block.data(), kReadBytes);
    if (got != AudioLib::kDataError) wav.insert(wav.end(), block.begin(), block.begin() + got);
  }
  owner.Reset();

  Put32(wav.data() + 4, static_cast<std::uint32_t>(wav.size() - 8));
  Put32(wav.data() + 40, static_cast<std::uint32_t>(wav.size() - kHeaderBytes));
  return std::make_unique<TMemoryStream>(std::move(wav));
}
