// Decoding MPEG audio through the layer's decoding handles: formats, exact lengths, the samples
// themselves against the mpg123 program, seeking and the byte/time conversions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "AudioLibrary.h"
#include "DecodeTestSupport.h"

namespace {

using decodetest::DecodeAll;
using decodetest::DecodeStream;
using decodetest::ReadFixture;
using decodetest::ReferencePcm;

// One fixture and the numbers its decode must give. Each Mp3FormatTest below runs once per row,
// and the exact length in bytes follows from the row as audioFrames * samplesPerFrame * channels *
// 2.
struct FormatCase {
  const char* file;
  std::uint32_t rate;
  std::uint32_t channels;
  // Counted per channel, so a stereo frame holds twice as many 16-bit values.
  std::uint32_t samplesPerFrame;
  std::uint32_t audioFrames;  // as counted in tests/data/README.md, info frames excluded
};

// googletest prints a parameter through this operator, so a failing case shows its file name
// instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const FormatCase& c) { return out << c.file; }

const FormatCase kFormats[] = {
    {"mpeg1_l3_stereo_44k_info.mp3", 44100, 2, 1152, 21},
    {"mpeg1_l3_stereo_44k_noinfo.mp3", 44100, 2, 1152, 21},
    {"mpeg1_l3_mono_vbr_xing.mp3", 44100, 1, 1152, 21},
    {"mpeg1_l3_mono_44k_10s.mp3", 44100, 1, 1152, 403},
    {"mpeg2_l3_22k_mono.mp3", 22050, 1, 576, 25},
    {"mpeg2_l3_24k_stereo.mp3", 24000, 2, 576, 27},
    {"mpeg25_l3_8k_mono.mp3", 8000, 1, 576, 16},
    {"mpeg25_l3_11k_stereo.mp3", 11025, 2, 576, 18},
    {"mpeg1_l3_id3v1.mp3", 44100, 2, 1152, 21},
    {"mpeg1_l3_id3v2_4k.mp3", 44100, 2, 1152, 21},
    {"mpeg1_l3_id3v2_66k.mp3", 44100, 2, 1152, 6},
    {"mpeg1_l3_garbage.mp3", 44100, 2, 1152, 21},
    {"mpeg1_l3_truncated.mp3", 44100, 2, 1152, 20},
    {"mpeg1_l2_stereo.mp2", 44100, 2, 1152, 20},
    {"mpeg2_l2_24k_mono.mp2", 24000, 1, 1152, 13},
    {"mpeg1_l1_stereo_44k.mp1", 44100, 2, 384, 57},
    {"mpeg2_l1_22k_mono.mp1", 22050, 1, 384, 29},
};

// Holds no state: each test opens its own stream, so a seek or a full decode in one cannot disturb
// another.
class Mp3FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Mp3FormatTest, ReportsFormatAndExactLength) {
  const FormatCase& c = GetParam();
  DecodeStream stream(ReadFixture(c.file));
  const AudioLib::Handle h = stream.handle();
  ASSERT_NE(h, 0u);

  AudioLib::ChannelInfo info;
  ASSERT_TRUE(AudioLib::ChannelGetInfo(h, &info));
  EXPECT_EQ(info.freq, c.rate);
  EXPECT_EQ(info.chans, c.channels);
  // A clear flag means 16-bit samples, which the factor of 2 in the byte counts relies on.
  EXPECT_EQ(info.flags & AudioLib::kSample8Bits, 0u);
  float freq = 0;
  ASSERT_TRUE(AudioLib::ChannelGetAttribute(h, AudioLib::kAttribFreq, &freq));
  EXPECT_EQ(freq, static_cast<float>(c.rate));

  // The bytes of one sample frame, one 16-bit sample for each channel: 2 for mono, 4 for stereo.
  const std::uint64_t frameBytes = c.channels * 2;
  const std::uint64_t length = AudioLib::ChannelGetLength(h, AudioLib::kPosByte);
  // For 21 frames of 1152 samples in stereo this is 21 * 1152 * 4 = 96768 bytes. Tags, garbage and
  // info frames must add nothing to it.
  EXPECT_EQ(length, std::uint64_t{c.audioFrames} * c.samplesPerFrame * frameBytes);
  // Milliseconds as the media object derives them: seconds x 1000, truncated.
  const auto ms = static_cast<std::int64_t>(AudioLib::ChannelBytes2Seconds(h, length) * 1000);
  // The same conversion in integers, so a rounding slip in the floating-point path shows: 96768
  // bytes at 44100 Hz stereo are 548.57 ms, which gives 548 on both sides.
  EXPECT_EQ(ms, static_cast<std::int64_t>(length * 1000 / (c.rate * frameBytes)));
  EXPECT_EQ(AudioLib::ChannelGetPosition(h, AudioLib::kPosByte), 0u);
  EXPECT_EQ(AudioLib::ChannelIsActive(h), AudioLib::kActivePlaying);
}

TEST_P(Mp3FormatTest, DecodesTheSamplesOfMpg123ToTheEnd) {
  const FormatCase& c = GetParam();
  DecodeStream stream(ReadFixture(c.file));
  const AudioLib::Handle h = stream.handle();
  ASSERT_NE(h, 0u);
  // Leaves the channel at its end, which the state checks below depend on.
  const std::vector<std::int16_t> pcm = DecodeAll(h);
  EXPECT_EQ(pcm.size() * 2, AudioLib::ChannelGetLength(h, AudioLib::kPosByte));
  EXPECT_EQ(AudioLib::ChannelGetPosition(h, AudioLib::kPosByte), pcm.size() * 2);
  EXPECT_EQ(AudioLib::ChannelIsActive(h), AudioLib::kActiveStopped);
  std::int16_t buffer[64];
  // Once everything is read, a further read is an error and not a read of 0 bytes.
  EXPECT_EQ(AudioLib::ChannelGetData(h, buffer, sizeof buffer), AudioLib::kDataError);
  EXPECT_EQ(AudioLib::ChannelGetLevel(h), AudioLib::kLevelError);

  const std::vector<std::int16_t> reference = ReferencePcm(c.file);
  // Without the program there is nothing to compare with, but the length and end-of-stream checks
  // above have already run.
  if (reference.empty()) GTEST_SKIP() << "the mpg123 program is not installed";
  // The match is exact, with no tolerance for rounding. Comparing inside EXPECT_TRUE keeps a
  // failure to the two sizes instead of printing the vectors.
  EXPECT_TRUE(pcm == reference) << "decoded " << pcm.size() << " samples, mpg123 " << reference.size();
}

TEST_P(Mp3FormatTest, SeekingGivesTheSamplesOfAStraightDecode) {
  const FormatCase& c = GetParam();
  // One stream is decoded from start to end as the reference, and a second one does all the
  // seeking.
  DecodeStream straight(ReadFixture(c.file));
  ASSERT_NE(straight.handle(), 0u);
  const std::vector<std::int16_t> pcm = DecodeAll(straight.handle());
  const std::uint64_t frameBytes = c.channels * 2;
  const std::uint64_t length = pcm.size() * 2;
  // The bytes of one MPEG frame, not of one sample frame: 1152 * 4 = 4608 for MPEG-1 Layer III
  // stereo.
  const std::uint64_t frame = std::uint64_t{c.samplesPerFrame} * frameBytes;

  DecodeStream stream(ReadFixture(c.file));
  const AudioLib::Handle h = stream.handle();
  // Forward and back, on and off frame boundaries, including positions inside a sample frame.
  const std::uint64_t positions[] = {length / 2 + 1,
                                     frame,
                                     0,
                                     frame * 3 + frameBytes * 5 + 1,
                                     frame - frameBytes,
                                     length - frameBytes,
                                     frame * 40 + 3,
                                     frameBytes,
                                     length - 1,
                                     frame * 17};
  std::vector<std::int16_t> got(4096);
  for (std::uint64_t requested : positions) {
    // The table holds files of 6 to 403 frames, so a position such as frame * 40 + 3 lies past the
    // end of the shorter ones.
    if (requested >= length) continue;
    // A seek lands on the start of the sample frame that holds the requested byte. In stereo with
    // 1152 samples a frame, 3 * 4608 + 5 * 4 + 1 = 13845 becomes 13844.
    const std::uint64_t pos = requested / frameBytes * frameBytes;
    ASSERT_TRUE(AudioLib::ChannelSetPosition(h, requested, AudioLib::kPosByte)) << requested;
    EXPECT_EQ(AudioLib::ChannelGetPosition(h, AudioLib::kPosByte), pos);
    // The read after the seek to the last sample frame uses up the stream, so this also checks
    // that the next seek revives it.
    EXPECT_EQ(AudioLib::ChannelIsActive(h), AudioLib::kActivePlaying);
    const std::uint32_t bytes = AudioLib::ChannelGetData(h, got.data(), 8192);
    ASSERT_NE(bytes, AudioLib::kDataError);
    // A read comes back short just where the data ends: from length - frameBytes it gives one
    // sample frame.
    EXPECT_EQ(bytes, std::min<std::uint64_t>(8192 / frameBytes * frameBytes, length - pos));
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + bytes / 2, pcm.begin() + pos / 2))
        << "after a seek to byte " << requested;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Mp3FormatTest, ::testing::ValuesIn(kFormats));

// A Layer III restart that finds the bit reservoir empty can leave the synthesis filter out of step
// with a straight decode; the samples then differ by one step now and then, sometimes tens of
// thousands of samples after the seek. Every sample of a long stretch after each of many seeks is
// compared, on low and high bit rates, every MPEG version and layer.
TEST(Mp3SeekTest, EverySampleAfterASeekIsTheStraightDecodes) {
  const char* files[] = {
      "window_bursts_11k_3min.mp3", "mpeg1_l3_mono_44k_10s.mp3",    "speech_short_pauses.mp3",
      "window_tones_80s.mp3",       "mpeg1_l3_stereo_44k_vbri.mp3", "mpeg2_l3_24k_stereo.mp3",
      "mpeg25_l3_11k_stereo.mp3",   "mpeg1_l2_stereo.mp2",          "mpeg1_l1_stereo_44k.mp1"};
  constexpr std::uint64_t kSeeks = 40;
  // 524288 bytes, which is 131072 sample frames in stereo, or about 3 s at 44100 Hz.
  constexpr std::size_t kStretchBytes = std::size_t{1} << 19;
  for (const char* file : files) {
    SCOPED_TRACE(file);
    DecodeStream straight(ReadFixture(file));
    ASSERT_NE(straight.handle(), 0u);
    const std::vector<std::int16_t> pcm = DecodeAll(straight.handle());
    AudioLib::ChannelInfo info;
    ASSERT_TRUE(AudioLib::ChannelGetInfo(straight.handle(), &info));
    const std::uint64_t frameBytes = info.chans * 2;
    const std::uint64_t length = pcm.size() * 2;

    DecodeStream stream(ReadFixture(file));
    const AudioLib::Handle h = stream.handle();
    std::vector<std::int16_t> got(kStretchBytes / 2);
    int wrong = 0;
    for (std::uint64_t i = 0; i < kSeeks; ++i) {
      // Spread over the file, off frame boundaries, in no particular order.
      const std::uint64_t pos = (length / frameBytes * ((i * 17) % kSeeks) / kSeeks + i * 37) * frameBytes;
      // The multiplier 17 shares no factor with 40, so the 40 seeks start from 40 different
      // fortieths of the file: i = 1 goes to 17/40, i = 3 to 11/40. The added i * 37 sample frames
      // can carry a late one past the end of a short enough file, and it is then dropped.
      if (pos >= length) continue;
      const std::uint64_t want = std::min<std::uint64_t>(kStretchBytes, length - pos);
      // The stream after its earlier seeks, and a duplicate whose first seek this is.
      const AudioLib::Handle duplicate = AudioLib::ChannelDuplicateDecode(h);
      ASSERT_NE(duplicate, 0u);
      for (const AudioLib::Handle channel : {h, duplicate}) {
        // pos is already a multiple of frameBytes, so the seek has nothing to round and pos / 2
        // indexes the reference directly.
        ASSERT_TRUE(AudioLib::ChannelSetPosition(channel, pos, AudioLib::kPosByte)) << pos;
        ASSERT_EQ(AudioLib::ChannelGetData(channel, got.data(), static_cast<std::uint32_t>(want)), want)
            << pos;
        // Both ranges are long enough, since want is capped at length - pos.
        const auto first = std::mismatch(got.begin(), got.begin() + want / 2, pcm.begin() + pos / 2);
        if (first.first != got.begin() + want / 2) {
          // Reports just the first differing sample, counted from the seek, and lets the remaining
          // seeks run.
          ADD_FAILURE() << "after a seek to byte " << pos << (channel == h ? "" : " (duplicate)")
                        << " sample " << (first.first - got.begin()) << " is " << *first.first
                        << ", straight " << *first.second;
          ++wrong;
        }
      }
      // Each round makes a new duplicate, so it is freed here, while h must stay open for the
      // later rounds.
      AudioLib::StreamFree(duplicate);
    }
    EXPECT_EQ(wrong, 0);
  }
}

// The steps share one handle and build on each other: to the end, past it, then back.
TEST(Mp3SeekTest, PositionsAtAndPastTheEnd) {
  DecodeStream stream(ReadFixture("mpeg1_l3_stereo_44k_info.mp3"));
  const AudioLib::Handle h = stream.handle();
  const std::uint64_t length = AudioLib::ChannelGetLength(h, AudioLib::kPosByte);

  // The length itself is a valid position, though no data is left there.
  EXPECT_TRUE(AudioLib::ChannelSetPosition(h, length, AudioLib::kPosByte));
  EXPECT_EQ(AudioLib::ChannelGetPosition(h, AudioLib::kPosByte), length);
  EXPECT_EQ(AudioLib::ChannelIsActive(h), AudioLib::kActiveStopped);
  EXPECT_EQ(AudioLib::ChannelGetLevel(h), AudioLib::kLevelError);

  // Refused past the end, the channel is left at the end, as after reading everything.
  EXPECT_FALSE(AudioLib::ChannelSetPosition(h, length + 4000, AudioLib::kPosByte));
  EXPECT_EQ(AudioLib::ChannelGetPosition(h, AudioLib::kPosByte), length);
  EXPECT_EQ(AudioLib::ChannelIsActive(h), AudioLib::kActiveStopped);

  // A seek back makes an exhausted channel active again.
  EXPECT_TRUE(AudioLib::ChannelSetPosition(h, 4, AudioLib::kPosByte));
  EXPECT_EQ(AudioLib::ChannelIsActive(h), AudioLib::kActivePlaying);
  EXPECT_FALSE(AudioLib::ChannelSetPosition(h, 0, 1));  // only byte positions
}

struct ConversionCase {
  const char* file;
  std::uint32_t rate;
  std::uint32_t channels;
};

std::ostream& operator<<(std::ostream& out, const ConversionCase& c) { return out << c.file; }

class ConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionTest, SecondsToBytesGivesWholeSampleFramesRoundedDown) {
  const ConversionCase& c = GetParam();
  DecodeStream stream(ReadFixture(c.file));
  const AudioLib::Handle h = stream.handle();
  ASSERT_NE(h, 0u);
  // Signed, so that the negated products below stay negative.
  const std::int64_t fb = c.channels * 2;
  // Reads the byte count as signed, so a negative time shows as a negative number.
  auto bytes = [&](double seconds) {
    return static_cast<std::int64_t>(AudioLib::ChannelSeconds2Bytes(h, seconds));
  };

  EXPECT_EQ(bytes(0.02), c.rate / 50 * fb);  // the level step: 220 frames at 11025 Hz, not 220.5
  EXPECT_EQ(bytes(1.0), c.rate * fb);
  EXPECT_EQ(bytes(0.0), 0);
  // A negative time gives a negative count (callers clamp it), also rounded down.
  EXPECT_EQ(bytes(-1.0), -std::int64_t{c.rate} * fb);
  // Rounding down goes away from zero here: at 11025 Hz, -220.5 frames become -221, which (11025 +
  // 49) / 50 gives. Where rate / 50 is whole, adding 49 changes nothing.
  EXPECT_EQ(bytes(-0.02), -std::int64_t{(c.rate + 49) / 50} * fb);
  for (int ms : {1, 7, 29, 290, 333, 1001, 59999, 3600000}) {
    // 29 ms at 11025 Hz are 319.725 frames, so 319. A time like 290 ms at 44100 Hz is exactly
    // 12789 frames, and the inexact double 0.29 must not lose one of them. 64 bits are needed, as
    // an hour in ms times the rate exceeds 32.
    const std::int64_t exactFrames = std::int64_t{ms} * c.rate / 1000;  // integer: rounded down
    EXPECT_EQ(bytes(ms / 1000.0), exactFrames * fb) << ms << " ms";
  }

  EXPECT_DOUBLE_EQ(AudioLib::ChannelBytes2Seconds(h, c.rate * fb), 1.0);
  EXPECT_DOUBLE_EQ(AudioLib::ChannelBytes2Seconds(h, fb), 1.0 / c.rate);
  EXPECT_DOUBLE_EQ(AudioLib::ChannelBytes2Seconds(h, 0), 0.0);
  // Positions handed in as negative 32-bit values widened with sign.
  EXPECT_DOUBLE_EQ(AudioLib::ChannelBytes2Seconds(h, static_cast<std::uint64_t>(-std::int64_t{c.rate} * fb)),
                   -1.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, ConversionTest,
                         ::testing::Values(ConversionCase{"mpeg1_l3_stereo_44k_info.mp3", 44100, 2},
                                           ConversionCase{"mpeg25_l3_11k_stereo.mp3", 11025, 2},
                                           ConversionCase{"mpeg2_l3_22k_mono.mp3", 22050, 1},
                                           ConversionCase{"mpeg25_l3_8k_mono.mp3", 8000, 1}));

// Handle 0 is no channel. Byte counts report that as kLengthError and seconds as a negative
// number.
TEST(ConversionTest, UnknownHandleGivesErrorValues) {
  EXPECT_EQ(AudioLib::ChannelSeconds2Bytes(0, 1.0), AudioLib::kLengthError);
  EXPECT_LT(AudioLib::ChannelBytes2Seconds(0, 1000), 0.0);
  EXPECT_EQ(AudioLib::ChannelGetLength(0, AudioLib::kPosByte), AudioLib::kLengthError);
  EXPECT_EQ(AudioLib::ChannelGetPosition(0, AudioLib::kPosByte), AudioLib::kLengthError);
}

}  // namespace
