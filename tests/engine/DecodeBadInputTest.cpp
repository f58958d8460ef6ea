// Input the decoders cannot or can only partly decode, tracker modules through the music call,
// and calls on unknown handles: each gives a 0 handle or neutral values, never a crash.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "AudioLibrary.h"
#include "DecodeTestSupport.h"

namespace {

using decodetest::DecodeAll;
using decodetest::DecodeStream;
using decodetest::ReadFixture;

std::vector<unsigned char> RandomBytes(unsigned seed, std::size_t size) {
  std::mt19937 random(seed);
  std::vector<unsigned char> bytes(size);
  for (auto& b : bytes) b = static_cast<unsigned char>(random() & 0xFF);
  return bytes;
}

// What a stream over damaged data must still satisfy: its data ends cleanly at or before its
// stated length, and the level readings end too.
void ExpectEndsCleanly(const std::vector<unsigned char>& bytes) {
  DecodeStream data(bytes);
  if (data.handle() == 0) return;
  const std::uint64_t length = AudioLib::ChannelGetLength(data.handle(), AudioLib::kPosByte);
  EXPECT_EQ(length % 4, 0u);
  EXPECT_LE(DecodeAll(data.handle()).size() * 2, length);
  EXPECT_EQ(AudioLib::ChannelIsActive(data.handle()), AudioLib::kActiveStopped);

  DecodeStream levels(bytes);
  int readings = 0;
  while (AudioLib::ChannelIsActive(levels.handle()) == AudioLib::kActivePlaying && readings < 100000) {
    AudioLib::ChannelGetLevel(levels.handle());
    ++readings;
  }
  EXPECT_EQ(AudioLib::ChannelGetLevel(levels.handle()), AudioLib::kLevelError);
}

TEST(BadInputTest, EmptyOrMissingMemoryGivesNoHandle) {
  const unsigned char byte = 0xFF;
  EXPECT_EQ(AudioLib::StreamCreateFile(true, &byte, 0, 0, AudioLib::kStreamDecode), 0u);
  EXPECT_EQ(AudioLib::StreamCreateFile(true, nullptr, 0, 100, AudioLib::kStreamDecode), 0u);
  EXPECT_EQ(AudioLib::StreamCreateFile(true, &byte, 0, 1, AudioLib::kStreamDecode), 0u);
  EXPECT_EQ(AudioLib::MusicLoad(true, &byte, 0, 0, AudioLib::kMusicDecode, 0), 0u);
  EXPECT_EQ(AudioLib::MusicLoad(true, nullptr, 0, 100, AudioLib::kMusicDecode, 0), 0u);
}

TEST(BadInputTest, RandomBytesGiveNoHandle) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    const auto bytes = RandomBytes(seed, seed % 2 ? 4096 : 200 * seed);
    EXPECT_EQ(AudioLib::StreamCreateFile(true, bytes.data(), 0, bytes.size(), AudioLib::kStreamDecode), 0u)
        << "seed " << seed;
    EXPECT_EQ(AudioLib::MusicLoad(true, bytes.data(), 0, static_cast<std::uint32_t>(bytes.size()),
                                  AudioLib::kMusicDecode, 0),
              0u)
        << "seed " << seed;
  }
}

// Random bytes with the headers of two frames of a real file put back at their places pass the
// header checks and the length scan, but neither frame gives a sample (their side information is
// random): no handle, as the decoder's first frame must decode.
TEST(BadInputTest, RandomFramesThatDecodeToNothingGiveNoHandle) {
  struct Case {
    const char* file;
    unsigned seed;
    std::size_t size;
    std::size_t headers[2];  // where the file's first two audio frames start, behind its Info frame
  };
  for (const Case& c : {Case{"mpeg2_l3_24k_stereo.mp3", 1561, 576, {192, 384}},
                        Case{"mpeg2_l3_24k_stereo.mp3", 2789, 576, {192, 384}},
                        Case{"mpeg2_l3_22k_mono.mp3", 18081, 625, {208, 416}}}) {
    const auto file = ReadFixture(c.file);
    auto bytes = RandomBytes(c.seed, c.size);
    for (const std::size_t at : c.headers)
      std::copy_n(file.begin() + static_cast<long>(at), 4, bytes.begin() + static_cast<long>(at));
    EXPECT_EQ(AudioLib::StreamCreateFile(true, bytes.data(), 0, bytes.size(), AudioLib::kStreamDecode), 0u)
        << c.file << " seed " << c.seed;
  }
}

TEST(BadInputTest, EveryPrefixOfAFileDecodesWhatItHolds) {
  const auto file = ReadFixture("mpeg1_l3_stereo_44k_info.mp3");
  for (std::size_t size : {std::size_t{4}, std::size_t{200}, std::size_t{417}, std::size_t{418},
                           std::size_t{700}, std::size_t{1500}, file.size() / 2, file.size() - 1}) {
    SCOPED_TRACE(size);
    ExpectEndsCleanly(std::vector<unsigned char>(file.begin(), file.begin() + size));
  }
}

TEST(BadInputTest, DamagedFramesEndCleanly) {
  const auto file = ReadFixture("mpeg1_l3_stereo_44k_noinfo.mp3");
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    auto damaged = file;
    // Overwrite a stretch in the middle, headers included, with noise.
    const auto noise = RandomBytes(seed, 150 * seed);
    std::copy(noise.begin(), noise.end(), damaged.begin() + 300 + seed * 97);
    ExpectEndsCleanly(damaged);
  }
}

TEST(BadInputTest, UnknownHandleGivesNeutralResults) {
  const AudioLib::Handle unknown = 0x7FFFFFF0u;
  std::int16_t buffer[16];
  AudioLib::ChannelInfo info;
  float value = 0;
  EXPECT_EQ(AudioLib::ChannelGetLevel(unknown), AudioLib::kLevelError);
  EXPECT_EQ(AudioLib::ChannelGetData(unknown, buffer, sizeof buffer), AudioLib::kDataError);
  EXPECT_EQ(AudioLib::ChannelIsActive(unknown), AudioLib::kActiveStopped);
  EXPECT_EQ(AudioLib::ChannelGetLength(unknown, AudioLib::kPosByte), AudioLib::kLengthError);
  EXPECT_FALSE(AudioLib::ChannelSetPosition(unknown, 0, AudioLib::kPosByte));
  EXPECT_FALSE(AudioLib::ChannelGetInfo(unknown, &info));
  EXPECT_FALSE(AudioLib::ChannelGetAttribute(unknown, AudioLib::kAttribFreq, &value));
  EXPECT_FALSE(AudioLib::StreamFree(unknown));
}

TEST(BadInputTest, FreedHandleGivesNeutralResults) {
  const auto bytes = ReadFixture("mpeg1_l3_stereo_44k_info.mp3");
  const AudioLib::Handle h =
      AudioLib::StreamCreateFile(true, bytes.data(), 0, bytes.size(), AudioLib::kStreamDecode);
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(AudioLib::StreamFree(h));
  EXPECT_FALSE(AudioLib::StreamFree(h));
  EXPECT_EQ(AudioLib::ChannelGetLevel(h), AudioLib::kLevelError);
  EXPECT_EQ(AudioLib::ChannelIsActive(h), AudioLib::kActiveStopped);
}

TEST(ModuleTest, TrackerModuleDecodesAt44100StereoForItsDuration) {
  auto bytes = ReadFixture("module_square.mod");
  ASSERT_FALSE(bytes.empty());
  // Not MPEG audio: the media object falls back to the music call for it.
  EXPECT_EQ(AudioLib::StreamCreateFile(true, bytes.data(), 0, bytes.size(), AudioLib::kStreamDecode), 0u);
  const AudioLib::Handle h = AudioLib::MusicLoad(
      true, bytes.data(), 0, static_cast<std::uint32_t>(bytes.size()), AudioLib::kMusicDecode, 0);
  ASSERT_NE(h, 0u);
  AudioLib::ChannelInfo info;
  ASSERT_TRUE(AudioLib::ChannelGetInfo(h, &info));
  EXPECT_EQ(info.freq, 44100u);
  EXPECT_EQ(info.chans, 2u);
  // One pattern of 64 rows at speed 6 and 125 BPM: 64 x 6 x 20 ms = 7.68 s.
  const std::uint64_t length = AudioLib::ChannelGetLength(h, AudioLib::kPosByte);
  EXPECT_EQ(length, 338688u * 4);
  EXPECT_EQ(static_cast<std::int64_t>(AudioLib::ChannelBytes2Seconds(h, length) * 1000), 7680);

  std::uint32_t loudest = 0;
  while (AudioLib::ChannelIsActive(h) == AudioLib::kActivePlaying) {
    const std::uint32_t level = AudioLib::ChannelGetLevel(h);
    ASSERT_NE(level, AudioLib::kLevelError);
    loudest = std::max(loudest, level & 0xFFFF);
  }
  EXPECT_GT(loudest, 1000u);
  EXPECT_EQ(AudioLib::ChannelGetPosition(h, AudioLib::kPosByte), length);

  ASSERT_TRUE(AudioLib::ChannelSetPosition(h, length / 2, AudioLib::kPosByte));
  EXPECT_EQ(AudioLib::ChannelGetPosition(h, AudioLib::kPosByte), length / 2);
  EXPECT_EQ(DecodeAll(h).size() * 2, length - length / 2);
  EXPECT_TRUE(AudioLib::StreamFree(h));
}

}  // namespace
