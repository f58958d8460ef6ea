// A duplicated decoding channel reuses its source's scan of the file: it must behave exactly like
// a channel freshly opened over the same bytes, wherever the source stood when it was duplicated
// and after the source is gone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "AudioLibrary.h"
#include "DecodeTestSupport.h"

namespace {

using decodetest::DecodeAll;
using decodetest::DecodeStream;
using decodetest::ReadFixture;

// Compares a duplicated decoding channel with a fresh one over the same bytes. BytesOf builds the
// input, and the fresh channel's full decode is the reference for the duplicate's length, samples
// and seeks; its levels are then compared with those of the duplicate and of a duplicate made from
// that. The order matters: the source is moved and freed before the duplicate is read, and
// channels read to their end are rewound before they are used again. A last test covers handles
// for which duplication gives 0.
struct DuplicateCase {
  // Becomes the test name's suffix, so it must be unique and made of letters and digits.
  const char* name;
  const char* file;
  const char* prefixFile = nullptr;  // the first prefixBytes of this file go in front
  // Must not exceed the size of prefixFile, as BytesOf takes that many bytes without checking.
  std::size_t prefixBytes = 0;
};

std::ostream& operator<<(std::ostream& out, const DuplicateCase& c) { return out << c.name; }

std::vector<unsigned char> BytesOf(const DuplicateCase& c) {
  std::vector<unsigned char> bytes = ReadFixture(c.file);
  if (c.prefixFile != nullptr) {
    const std::vector<unsigned char> prefix = ReadFixture(c.prefixFile);
    bytes.insert(bytes.begin(), prefix.begin(), prefix.begin() + static_cast<std::ptrdiff_t>(c.prefixBytes));
  }
  return bytes;
}

// Reads until the error value, which follows the reading that took the last bytes. The handle is
// left at its end and needs a seek before it can be read again.
std::vector<std::uint32_t> LevelsOf(AudioLib::Handle h) {
  std::vector<std::uint32_t> levels;
  for (std::uint32_t level; (level = AudioLib::ChannelGetLevel(h)) != AudioLib::kLevelError;)
    levels.push_back(level);
  return levels;
}

class DuplicateDecodeTest : public ::testing::TestWithParam<DuplicateCase> {};

TEST_P(DuplicateDecodeTest, GivesWhatAFreshChannelGives) {
  const std::vector<unsigned char> bytes = BytesOf(GetParam());
  DecodeStream fresh(bytes);
  const AudioLib::Handle f = fresh.handle();
  ASSERT_NE(f, 0u);
  // Leaves the fresh channel at its end; it is rewound further down for the level comparison.
  const std::vector<std::int16_t> pcm = DecodeAll(f);
  ASSERT_FALSE(pcm.empty());
  // Taken from the decoded samples, 2 bytes each, so the length the duplicate reports is checked
  // against real output.
  const std::uint64_t length = pcm.size() * 2;

  // The source is duplicated mid-stream and freed before the duplicate is read.
  const AudioLib::Handle source =
      AudioLib::StreamCreateFile(true, bytes.data(), 0, bytes.size(), AudioLib::kStreamDecode);
  ASSERT_NE(source, 0u);
  // Rounds a third of the length down to a multiple of 4, a whole sample frame in mono and stereo
  // alike: 100 / 3 = 33 becomes 32.
  ASSERT_TRUE(AudioLib::ChannelSetPosition(source, length / 3 / 4 * 4, AudioLib::kPosByte));
  const AudioLib::Handle d = AudioLib::ChannelDuplicateDecode(source);
  ASSERT_NE(d, 0u);
  EXPECT_NE(d, source);
  // From here on the duplicate must work without its source. The bytes themselves stay alive until
  // the test ends.
  EXPECT_TRUE(AudioLib::StreamFree(source));

  AudioLib::ChannelInfo fi;
  AudioLib::ChannelInfo di;
  ASSERT_TRUE(AudioLib::ChannelGetInfo(f, &fi));
  ASSERT_TRUE(AudioLib::ChannelGetInfo(d, &di));
  EXPECT_EQ(di.freq, fi.freq);
  EXPECT_EQ(di.chans, fi.chans);
  EXPECT_EQ(AudioLib::ChannelGetLength(d, AudioLib::kPosByte), length);
  // A duplicate starts at the beginning, although its source stood a third of the way in.
  EXPECT_EQ(AudioLib::ChannelGetPosition(d, AudioLib::kPosByte), 0u);
  EXPECT_EQ(AudioLib::ChannelIsActive(d), AudioLib::kActivePlaying);
  EXPECT_TRUE(DecodeAll(d) == pcm);
  EXPECT_EQ(AudioLib::ChannelGetPosition(d, AudioLib::kPosByte), length);
  EXPECT_EQ(AudioLib::ChannelIsActive(d), AudioLib::kActiveStopped);

  // Seeks, forward and back, land on the samples of the straight decode.
  const std::uint64_t frameBytes = fi.chans * 2;
  // The duplicate is at its end here, so the first seek must also make it readable again. The
  // requests include positions inside a sample frame, the start, the last sample frame, and sample
  // frame 1153, just past one 1152-sample MPEG frame.
  for (const std::uint64_t requested : {length / 2 + 1, std::uint64_t{0}, length - frameBytes, length / 5,
                                        frameBytes * 1153, length * 4 / 5 + 3}) {
    // A short fixture may not reach sample frame 1153.
    if (requested >= length) continue;
    // A request inside a sample frame is rounded down to its start: byte 501 in stereo gives 501 /
    // 4 * 4 = 500.
    const std::uint64_t pos = requested / frameBytes * frameBytes;
    ASSERT_TRUE(AudioLib::ChannelSetPosition(d, requested, AudioLib::kPosByte)) << requested;
    EXPECT_EQ(AudioLib::ChannelGetPosition(d, AudioLib::kPosByte), pos);
    std::vector<std::int16_t> got(2048);
    const std::uint32_t n = AudioLib::ChannelGetData(d, got.data(), 4096);
    // The error value is not a byte count, so it must not reach the resize below.
    ASSERT_NE(n, AudioLib::kDataError);
    // Near the end fewer than 4096 bytes come back, just one sample frame after the seek to the
    // last one. Trimming keeps the comparison within what was read and within pcm.
    got.resize(n / 2);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), pcm.begin() + static_cast<std::ptrdiff_t>(pos / 2)))
        << "after a seek to byte " << requested;
  }

  // Level readings from the start, and a duplicate of the duplicate.
  ASSERT_TRUE(AudioLib::ChannelSetPosition(d, 0, AudioLib::kPosByte));
  // The fresh channel is rewound too, as its full decode left it at the end.
  ASSERT_TRUE(AudioLib::ChannelSetPosition(f, 0, AudioLib::kPosByte));
  // Taken while d stands at the start, before its levels are read.
  const AudioLib::Handle dd = AudioLib::ChannelDuplicateDecode(d);
  ASSERT_NE(dd, 0u);
  const std::vector<std::uint32_t> levels = LevelsOf(f);
  EXPECT_EQ(LevelsOf(d), levels);
  // Reading d to its end must not have moved dd, as each handle keeps its own position.
  EXPECT_EQ(LevelsOf(dd), levels);
  EXPECT_TRUE(AudioLib::StreamFree(dd));
  EXPECT_TRUE(AudioLib::StreamFree(d));
}

// The cases vary layer, MPEG version, channel count, info frame and tags, since a duplicate reuses
// what the source's scan found in the file.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, DuplicateDecodeTest,
    ::testing::Values(
        DuplicateCase{"Info", "mpeg1_l3_stereo_44k_info.mp3"},
        DuplicateCase{"NoInfo", "mpeg1_l3_stereo_44k_noinfo.mp3"},
        DuplicateCase{"Xing", "mpeg1_l3_mono_vbr_xing.mp3"},
        DuplicateCase{"Vbri", "mpeg1_l3_stereo_44k_vbri.mp3"},
        // The tag of mpeg1_l3_id3v2_4k.mp3 (4106 bytes) in front of the VBRI frame.
        DuplicateCase{"VbriBehindId3v2", "mpeg1_l3_stereo_44k_vbri.mp3", "mpeg1_l3_id3v2_4k.mp3", 4106},
        DuplicateCase{"Mono10s", "mpeg1_l3_mono_44k_10s.mp3"},
        DuplicateCase{"Mpeg2L3", "mpeg2_l3_22k_mono.mp3"},
        DuplicateCase{"Mpeg2L3Stereo", "mpeg2_l3_24k_stereo.mp3"},
        DuplicateCase{"Mpeg25Mono", "mpeg25_l3_8k_mono.mp3"},
        DuplicateCase{"Mpeg25Stereo", "mpeg25_l3_11k_stereo.mp3"},
        DuplicateCase{"Id3v1", "mpeg1_l3_id3v1.mp3"}, DuplicateCase{"Id3v2Large", "mpeg1_l3_id3v2_66k.mp3"},
        DuplicateCase{"Garbage", "mpeg1_l3_garbage.mp3"},
        DuplicateCase{"Truncated", "mpeg1_l3_truncated.mp3"}, DuplicateCase{"Layer2", "mpeg1_l2_stereo.mp2"},
        DuplicateCase{"Layer2Mpeg2", "mpeg2_l2_24k_mono.mp2"},
        DuplicateCase{"Layer1", "mpeg1_l1_stereo_44k.mp1"},
        DuplicateCase{"Layer1Mpeg2", "mpeg2_l1_22k_mono.mp1"},
        DuplicateCase{"Speech", "speech_short_pauses.mp3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DuplicateDecodeTest, RefusesWhatItCannotDuplicate) {
  EXPECT_EQ(AudioLib::ChannelDuplicateDecode(0), 0u);
  // A nonzero value that was never returned as a handle is refused just like 0.
  EXPECT_EQ(AudioLib::ChannelDuplicateDecode(0xFFFFFFF0u), 0u);
  // libopenmpt cannot copy a module: the caller opens another one.
  const std::vector<unsigned char> module = ReadFixture("module_square.mod");
  const AudioLib::Handle m = AudioLib::MusicLoad(
      true, module.data(), 0, static_cast<std::uint32_t>(module.size()), AudioLib::kMusicDecode, 0);
  ASSERT_NE(m, 0u);
  EXPECT_EQ(AudioLib::ChannelDuplicateDecode(m), 0u);
  // The refused duplication leaves the module's handle valid, and it still has to be freed.
  EXPECT_TRUE(AudioLib::StreamFree(m));
}

}  // namespace
