// brevanto-cli levels, and info where the frame headers cannot tell: what the audio layer reports
// for a decoding stream over a file's bytes, its length and format, and its 20 ms level readings
// to the end.

#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "AudioHandle.h"
#include "AudioLibrary.h"
#include "CliCommand.h"
#include "CliInfo.h"
#include "TMemoryStream.h"

namespace {

// Through a file stream, which takes regular files only and reads no more than their size:
// /dev/zero would be read until memory runs out, a FIFO waited on for ever.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  TMemoryStream in;
  in.LoadFromFile(path);
  return in.TakeBytes();
}

// An MPEG stream, else a tracker module, as the media object opens its scan stream.
TAudioHandle OpenDecodeStream(const std::vector<std::uint8_t>& data, const std::string& path) {
  TAudioHandle handle(AudioLib::StreamCreateFile(true, data.data(), 0, data.size(), AudioLib::kStreamDecode));
  if (!handle && data.size() <= UINT32_MAX)
    handle.Reset(AudioLib::MusicLoad(true, data.data(), 0, static_cast<std::uint32_t>(data.size()),
                                     AudioLib::kMusicDecode, 0));
  if (!handle) throw std::runtime_error("cannot decode " + path);
  return handle;
}

int RunLevels(const cli::Args& args) {
  if (args.size() != 1) throw cli::UsageError("expected one SRC");
  const auto data = ReadWholeFile(args[0]);
  const TAudioHandle handle = OpenDecodeStream(data, args[0]);
  while (AudioLib::ChannelIsActive(handle.Get()) == AudioLib::kActivePlaying) {
    const std::uint32_t level = AudioLib::ChannelGetLevel(handle.Get());
    if (level == AudioLib::kLevelError) break;
    std::cout << (level & 0xFFFF) << '\t' << (level >> 16) << '\n';
  }
  return 0;
}

}  // namespace

void cli::RequireMpegStream(const std::uint8_t* Bytes, std::size_t Size, const std::string& Path) {
  const TAudioHandle handle(AudioLib::StreamCreateFile(true, Bytes, 0, Size, AudioLib::kStreamDecode));
  if (!handle) throw std::runtime_error("cannot decode " + Path);
}

int cli::DecodedInfo(const std::string& Path) {
  const auto data = ReadWholeFile(Path);
  const TAudioHandle handle = OpenDecodeStream(data, Path);
  const std::uint64_t length = AudioLib::ChannelGetLength(handle.Get(), AudioLib::kPosByte);
  AudioLib::ChannelInfo info;
  AudioLib::ChannelGetInfo(handle.Get(), &info);
  PrintInfo(length, AudioLib::ChannelBytes2Seconds(handle.Get(), length), info.freq, info.chans);
  return 0;
}

BREVANTO_CLI_COMMAND("levels", "levels SRC",
                     "one line per 20 ms of SRC: the left and right peak level (0..32768), tab-separated",
                     RunLevels);
