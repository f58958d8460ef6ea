// Level readings and data reads on decoding handles: 20 ms peaks per channel, the position they
// move, the end of the data, and what the generated tones and silences must read.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "AudioLibrary.h"
#include "DecodeTestSupport.h"

namespace {

using decodetest::DecodeAll;
using decodetest::DecodeStream;
using decodetest::ReadFixture;

// Checks level readings against levels computed from plain PCM. A fixture is opened twice:
// DecodeAll reads one handle to its end, ExpectedLevels turns those samples into peaks, and
// ReadAllLevels takes the library's readings from the second handle while checking the position
// after each. Two handles are needed because level and data reads move the same position. Further
// tests pin known values for generated signals, mix data reads, level reads and seeks on one
// handle, and try playback calls on a decoding handle.
struct LevelCase {
  const char* file;
  // Asserted against the decoder's own count before ExpectedLevels uses it to separate the
  // interleaved samples.
  std::uint32_t channels;
};

// GoogleTest prints the parameter with this operator, so a failure shows the fixture's file name.
std::ostream& operator<<(std::ostream& out, const LevelCase& c) { return out << c.file; }

// The readings a straight decode implies: peak absolute sample per channel over each run of
// rate / 50 sample frames, the last run short.
std::vector<std::uint32_t> ExpectedLevels(const std::vector<std::int16_t>& pcm, std::uint32_t rate,
                                          std::uint32_t channels) {
  std::vector<std::uint32_t> levels;
  // Counted in samples, not bytes. The division comes first and drops the fraction: 44100 Hz
  // stereo gives 882 * 2 = 1764 samples, while 11025 Hz stereo gives 220 * 2 = 440, not 441.
  const std::size_t step = rate / 50 * channels;
  for (std::size_t at = 0; at < pcm.size(); at += step) {
    std::uint32_t peak[2] = {0, 0};
    for (std::size_t i = at; i < std::min(at + step, pcm.size()); ++i) {
      // Each run starts on a multiple of the channel count, so the remainder is 0 for left and 1
      // for right.
      auto& p = peak[(i - at) % channels];
      // Widening to int before taking the magnitude lets -32768 become 32768, which a 16-bit
      // signed sample cannot hold.
      p = std::max<std::uint32_t>(p, static_cast<std::uint32_t>(std::abs(int{pcm[i]})));
    }
    // A mono reading carries its one peak in both words.
    if (channels == 1) peak[1] = peak[0];
    // Left goes in the low 16 bits, right in the high 16. Full scale, 32768, still fits, so two
    // full-scale channels pack to 0x80008000.
    levels.push_back(peak[0] | (peak[1] << 16));
  }
  return levels;
}

// Reads until the channel stops, checking that each reading moves the position by exactly
// stepBytes, except that the last one stops at length.
std::vector<std::uint32_t> ReadAllLevels(AudioLib::Handle h, std::uint64_t stepBytes, std::uint64_t length) {
  std::vector<std::uint32_t> levels;
  while (AudioLib::ChannelIsActive(h) == AudioLib::kActivePlaying) {
    levels.push_back(AudioLib::ChannelGetLevel(h));
    EXPECT_EQ(AudioLib::ChannelGetPosition(h, AudioLib::kPosByte),
              std::min(levels.size() * stepBytes, length));
    // Ends the loop if a channel never stops; at 20 ms a reading the limit is over half an hour of
    // audio.
    if (levels.size() > 100000) break;
  }
  return levels;
}

class LevelTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelTest, ReadingsArePeaksOf20MsUpToTheLastBytes) {
  const LevelCase& c = GetParam();
  DecodeStream reference(ReadFixture(c.file));
  ASSERT_NE(reference.handle(), 0u);
  const std::vector<std::int16_t> pcm = DecodeAll(reference.handle());
  AudioLib::ChannelInfo info;
  ASSERT_TRUE(AudioLib::ChannelGetInfo(reference.handle(), &info));
  // Must hold before ExpectedLevels runs, as a wrong count would assign samples to the wrong
  // channel.
  ASSERT_EQ(info.chans, c.channels);

  DecodeStream stream(ReadFixture(c.file));
  const AudioLib::Handle h = stream.handle();
  const std::uint64_t step = AudioLib::ChannelSeconds2Bytes(h, 0.02);
  const std::uint64_t length = AudioLib::ChannelGetLength(h, AudioLib::kPosByte);
  // The library's 20 ms in bytes must round as ExpectedLevels does: 44100 / 50 * 2 channels * 2
  // bytes = 3528.
  ASSERT_EQ(step, info.freq / 50 * c.channels * 2);
  const std::vector<std::uint32_t> levels = ReadAllLevels(h, step, length);

  // Division rounded up, so a short last run counts as a reading: 59904 bytes in steps of 3528
  // give 17.
  EXPECT_EQ(levels.size(), (length + step - 1) / step);
  EXPECT_EQ(levels, ExpectedLevels(pcm, info.freq, c.channels));
  // The reading that took the last bytes ended the channel; every later one is the error value.
  EXPECT_EQ(AudioLib::ChannelIsActive(h), AudioLib::kActiveStopped);
  EXPECT_EQ(AudioLib::ChannelGetLevel(h), AudioLib::kLevelError);
  // Asked twice to show that the error value repeats; the position check that follows shows that
  // failed readings do not move it.
  EXPECT_EQ(AudioLib::ChannelGetLevel(h), AudioLib::kLevelError);
  EXPECT_EQ(AudioLib::ChannelGetPosition(h, AudioLib::kPosByte), length);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, LevelTest,
    ::testing::Values(LevelCase{"levels_square_fullscale.mp3", 2}, LevelCase{"levels_silence.mp3", 2},
                      LevelCase{"levels_left_tone.mp3", 2}, LevelCase{"mpeg1_l3_mono_vbr_xing.mp3", 1},
                      LevelCase{"mpeg25_l3_11k_stereo.mp3", 2}, LevelCase{"mpeg2_l1_22k_mono.mp1", 1}));

// Uses EXPECT for the handle because GoogleTest's ASSERT macros return without a value and so only
// work in void functions.
std::vector<std::uint32_t> LevelsOf(const char* file) {
  DecodeStream stream(ReadFixture(file));
  EXPECT_NE(stream.handle(), 0u);
  return ReadAllLevels(stream.handle(), AudioLib::ChannelSeconds2Bytes(stream.handle(), 0.02),
                       AudioLib::ChannelGetLength(stream.handle(), AudioLib::kPosByte));
}

TEST(LevelValueTest, FullScaleSquareReads32768) {
  // The decoded square clips at -32768, whose magnitude is full scale, not a negative level.
  DecodeStream stream(ReadFixture("levels_square_fullscale.mp3"));
  const std::vector<std::int16_t> pcm = DecodeAll(stream.handle());
  // Without a sample of -32768 in the decode, the readings below would not exercise the full-scale
  // case.
  ASSERT_NE(std::find(pcm.begin(), pcm.end(), std::int16_t{-32768}), pcm.end());
  const std::vector<std::uint32_t> levels = LevelsOf("levels_square_fullscale.mp3");
  ASSERT_FALSE(levels.empty());
  // At least one reading must have both channels at full scale within the same 20 ms.
  EXPECT_NE(std::find(levels.begin(), levels.end(), 32768u | (32768u << 16)), levels.end());
  for (std::uint32_t level : levels) {
    EXPECT_LE(level & 0xFFFF, 32768u);
    // Catches sign extension: -32768 packed as 0xFFFF8000 would fill the right word with ones and
    // read 65535.
    EXPECT_LE(level >> 16, 32768u);
  }
}

TEST(LevelValueTest, SilenceReadsZero) {
  const std::vector<std::uint32_t> levels = LevelsOf("levels_silence.mp3");
  ASSERT_FALSE(levels.empty());
  for (std::uint32_t level : levels) EXPECT_EQ(level, 0u);
}

TEST(LevelValueTest, LeftOnlyToneLeavesTheRightWordZero) {
  const std::vector<std::uint32_t> levels = LevelsOf("levels_left_tone.mp3");
  ASSERT_FALSE(levels.empty());
  for (std::uint32_t level : levels) EXPECT_EQ(level >> 16, 0u);
  // An all-silent decode would pass the loop above, so the middle reading, away from the start and
  // the short last run, must be clearly loud.
  EXPECT_GT(levels[levels.size() / 2] & 0xFFFF, 10000u);
}

TEST(LevelValueTest, MonoGivesTheSameLevelInBothWords) {
  for (std::uint32_t level : LevelsOf("mpeg1_l3_mono_vbr_xing.mp3")) EXPECT_EQ(level & 0xFFFF, level >> 16);
}

TEST(DataReadTest, MovesThePositionByTheBytesReturned) {
  DecodeStream reference(ReadFixture("mpeg1_l3_stereo_44k_info.mp3"));
  const std::vector<std::int16_t> pcm = DecodeAll(reference.handle());
  DecodeStream stream(ReadFixture("mpeg1_l3_stereo_44k_info.mp3"));
  const AudioLib::Handle h = stream.handle();
  // 5000 samples are 10000 bytes, the largest request made below.
  std::vector<std::int16_t> buffer(5000);

  // Whole sample frames only: 1001 bytes of stereo give 1000, 3 bytes give none.
  EXPECT_EQ(AudioLib::ChannelGetData(h, buffer.data(), 1001), 1000u);
  EXPECT_EQ(AudioLib::ChannelGetPosition(h, AudioLib::kPosByte), 1000u);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 500, pcm.begin()));
  EXPECT_EQ(AudioLib::ChannelGetData(h, buffer.data(), 3), 0u);
  EXPECT_EQ(AudioLib::ChannelGetPosition(h, AudioLib::kPosByte), 1000u);

  // Levels and data reads share one position.
  AudioLib::ChannelGetLevel(h);
  // One level reading at 44100 Hz stereo consumes 882 sample frames of 4 bytes, 3528 bytes.
  EXPECT_EQ(AudioLib::ChannelGetPosition(h, AudioLib::kPosByte), 1000u + 3528u);
  EXPECT_EQ(AudioLib::ChannelGetData(h, buffer.data(), 400), 400u);
  // Byte 4528 is sample 2264: the data read continues right after the stretch the level reading
  // consumed.
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 200, pcm.begin() + (1000 + 3528) / 2));

  // The read that takes the last bytes is short and ends the channel.
  const std::uint64_t length = AudioLib::ChannelGetLength(h, AudioLib::kPosByte);
  // 40 bytes are ten whole stereo sample frames, so the seek target needs no rounding.
  ASSERT_TRUE(AudioLib::ChannelSetPosition(h, length - 40, AudioLib::kPosByte));
  EXPECT_EQ(AudioLib::ChannelGetData(h, buffer.data(), 10000), 40u);
  EXPECT_EQ(AudioLib::ChannelIsActive(h), AudioLib::kActiveStopped);
  EXPECT_EQ(AudioLib::ChannelGetData(h, buffer.data(), 10000), AudioLib::kDataError);
  EXPECT_EQ(AudioLib::ChannelGetData(h, nullptr, 10000), AudioLib::kDataError);
}

TEST(DecodeHandleTest, PlaybackCallsAreRefused) {
  DecodeStream stream(ReadFixture("mpeg1_l3_stereo_44k_info.mp3"));
  const AudioLib::Handle h = stream.handle();
  EXPECT_FALSE(AudioLib::ChannelPlay(h, true));
  EXPECT_FALSE(AudioLib::ChannelPause(h));
  // On a decoding handle "playing" means that data is left to read, so it holds without any play
  // call, and the refused calls change neither state nor position.
  EXPECT_EQ(AudioLib::ChannelIsActive(h), AudioLib::kActivePlaying);
  EXPECT_EQ(AudioLib::ChannelGetPosition(h, AudioLib::kPosByte), 0u);
}

}  // namespace
