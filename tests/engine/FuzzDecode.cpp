// Arbitrary bytes through a decoding stream: open, level readings to the end, a seek and a data
// read. Nothing may crash, hang or read outside the block.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "AudioLibrary.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly size bytes, so that any read past the block is caught.
  const std::vector<std::uint8_t> block(data, data + size);
  const AudioLib::Handle h =
      AudioLib::StreamCreateFile(true, block.data(), 0, block.size(), AudioLib::kStreamDecode);
  if (h == 0) return 0;
  const std::uint64_t length = AudioLib::ChannelGetLength(h, AudioLib::kPosByte);
  for (int i = 0; i < 200000 && AudioLib::ChannelIsActive(h) == AudioLib::kActivePlaying; ++i)
    AudioLib::ChannelGetLevel(h);
  AudioLib::ChannelSetPosition(h, length / 3, AudioLib::kPosByte);
  std::int16_t buffer[5000];
  AudioLib::ChannelGetData(h, buffer, sizeof buffer);
  AudioLib::StreamFree(h);
  return 0;
}
