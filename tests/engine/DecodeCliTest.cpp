// brevanto-cli info and levels, run as a user would run them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "AudioLibrary.h"
#include "DecodeTestSupport.h"

namespace {

using decodetest::CliRun;
using decodetest::RunCli;

// Drives the program through RunCli and compares its exit status and complete output text with
// fixed values or with a decode done in the test process. The levels test builds its expected text
// from the library's own readings of the same fixture, so the program must print every reading, in
// order and without extra lines.
TEST(CliInfoTest, PrintsLengthRateAndChannels) {
  const CliRun info = RunCli("info " + decodetest::DataPath("mpeg2_l3_22k_mono.mp3"));
  ASSERT_EQ(info.status, 0);
  // 25 frames of 576 samples, mono: 28800 bytes, 653.06 ms.
  EXPECT_EQ(info.out, "length_bytes=28800\nlength_ms=653\nfrequency=22050\nchannels=1\n");
  // A tracker module goes through the same command: 338688 sample frames of 4 bytes are 1354752
  // bytes, and 338688 / 44100 is 7.68 s.
  const CliRun module = RunCli("info " + decodetest::DataPath("module_square.mod"));
  ASSERT_EQ(module.status, 0);
  EXPECT_EQ(module.out, "length_bytes=1354752\nlength_ms=7680\nfrequency=44100\nchannels=2\n");
}

TEST(CliLevelsTest, PrintsEveryReadingToTheEnd) {
  const CliRun run = RunCli("levels " + decodetest::DataPath("levels_left_tone.mp3"));
  ASSERT_EQ(run.status, 0);
  decodetest::DecodeStream stream(decodetest::ReadFixture("levels_left_tone.mp3"));
  std::ostringstream expected;
  while (AudioLib::ChannelIsActive(stream.handle()) == AudioLib::kActivePlaying) {
    const std::uint32_t level = AudioLib::ChannelGetLevel(stream.handle());
    // One line per reading: low word (left), a tab, high word (right).
    expected << (level & 0xFFFF) << '\t' << (level >> 16) << '\n';
  }
  EXPECT_EQ(run.out, expected.str());
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 17);  // 13 frames of 1152: 16.98 readings
}

// Status 2 means a wrong number of arguments, status 1 a named file that gives no result.
TEST(CliDecodeTest, BadFilesAndCommandLines) {
  EXPECT_EQ(RunCli("info").status, 2);
  EXPECT_EQ(RunCli("levels a b").status, 2);
  EXPECT_EQ(RunCli("info /nonexistent/file.mp3").status, 1);
  EXPECT_EQ(RunCli("info " + decodetest::DataPath("README.md")).status, 1);
  EXPECT_EQ(RunCli("levels " + decodetest::DataPath("README.md")).status, 1);
}

}  // namespace
