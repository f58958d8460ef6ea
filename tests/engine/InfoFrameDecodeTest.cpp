// Info frames (Xing, Info, VBRI) hold no audio: the decoder leaves them out as the cutter does, so
// the decoded length is the cutter's audio frames x samples per frame and sample n belongs to the
// cutter's frame n / samples per frame.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "AudioLibrary.h"
#include "DecodeTestSupport.h"
#include "Mp3ExactLength.h"
#include "TMemoryStream.h"
#include "TestSupport.h"
#include "UnitMp3DataUtil.h"

namespace {

using decodetest::DecodeAll;
using decodetest::DecodeStream;
using decodetest::ReadFixture;

struct Walk {
  int infoFrames = 0;
  std::int64_t infoOffset = -1;  // of the first info frame
  std::int64_t infoBytes = 0;
  std::int64_t audioFrames = 0;
  double durationMs = 0;
};

Walk WalkOf(const std::vector<unsigned char>& bytes) {
  TMemoryStream stream(bytes.data(), bytes.size());
  Walk walk;
  WalkMp3Items(stream, [&](const TMp3Item& item) {
    if (item.Kind == TMp3ItemKind::Info && walk.infoFrames++ == 0) {
      walk.infoOffset = item.Offset;
      walk.infoBytes = item.Bytes;
    }
    if (item.Kind == TMp3ItemKind::Frame) {
      ++walk.audioFrames;
      walk.durationMs += item.DurationMs;
    }
  });
  return walk;
}

// A file's bytes, or those of a fixture behind the ID3v2 tag of another.
struct InfoCase {
  const char* name;
  const char* file;
  int infoFrames;  // the cutter's count, so each case shows the kind it is about
  std::uint32_t samplesPerFrame;
  const char* tagFrom = nullptr;  // a fixture whose first tagBytes bytes go in front
  std::size_t tagBytes = 0;
  // XORed into the mode extension (bits 5 and 4 of the fourth header byte) of the file's first
  // frame, so that the info frame's header is no copy of the first audio frame's: a decoder that
  // read it in place of the audio frame's would decode that frame otherwise.
  unsigned char modeExtension = 0;
};

std::ostream& operator<<(std::ostream& out, const InfoCase& c) { return out << c.name; }

std::vector<unsigned char> BytesOf(const InfoCase& c) {
  std::vector<unsigned char> bytes;
  if (c.tagFrom != nullptr) {
    bytes = ReadFixture(c.tagFrom);
    bytes.resize(c.tagBytes);
  }
  const auto file = ReadFixture(c.file);
  bytes.insert(bytes.end(), file.begin(), file.end());
  bytes[c.tagBytes + 3] ^= static_cast<unsigned char>(c.modeExtension << 4);
  return bytes;
}

class InfoFrameDecodeTest : public ::testing::TestWithParam<InfoCase> {};

TEST_P(InfoFrameDecodeTest, DecodedLengthIsTheCuttersAudioFrames) {
  const InfoCase& c = GetParam();
  const auto bytes = BytesOf(c);
  ASSERT_FALSE(bytes.empty());
  const Walk walk = WalkOf(bytes);
  ASSERT_EQ(walk.infoFrames, c.infoFrames);
  ASSERT_GT(walk.audioFrames, 0);

  DecodeStream stream(bytes);
  ASSERT_NE(stream.handle(), 0u);
  AudioLib::ChannelInfo info;
  ASSERT_TRUE(AudioLib::ChannelGetInfo(stream.handle(), &info));
  const std::uint64_t frameBytes = info.chans * 2;
  const std::uint64_t samples = static_cast<std::uint64_t>(walk.audioFrames) * c.samplesPerFrame;
  EXPECT_EQ(AudioLib::ChannelGetLength(stream.handle(), AudioLib::kPosByte), samples * frameBytes);
  EXPECT_EQ(DecodeAll(stream.handle()).size(), samples * info.chans);
  // The cutter's time line and the decoder's agree to the sample.
  EXPECT_NEAR(walk.durationMs, static_cast<double>(samples) * 1000.0 / info.freq, 1e-6);
}

// Without its info frame a file decodes to the same samples: the frame left out is the info frame,
// not the first audio frame.
TEST_P(InfoFrameDecodeTest, SamplesAreThoseOfTheFileWithoutItsInfoFrame) {
  const InfoCase& c = GetParam();
  if (c.infoFrames == 0) GTEST_SKIP() << "no info frame";
  const auto bytes = BytesOf(c);
  const Walk walk = WalkOf(bytes);
  ASSERT_GE(walk.infoOffset, 0);
  auto stripped = bytes;
  stripped.erase(stripped.begin() + walk.infoOffset, stripped.begin() + walk.infoOffset + walk.infoBytes);
  ASSERT_EQ(WalkOf(stripped).infoFrames, 0);

  DecodeStream with(bytes);
  DecodeStream without(stripped);
  ASSERT_TRUE(with.handle() != 0 && without.handle() != 0);
  const auto a = DecodeAll(with.handle());
  const auto b = DecodeAll(without.handle());
  ASSERT_EQ(a.size(), b.size());
  EXPECT_TRUE(a == b);

  // A seek lands on the same sample in both.
  const std::uint64_t to = a.size() / 2 / 3 * 2;
  ASSERT_TRUE(AudioLib::ChannelSetPosition(with.handle(), to, AudioLib::kPosByte));
  ASSERT_TRUE(AudioLib::ChannelSetPosition(without.handle(), to, AudioLib::kPosByte));
  EXPECT_TRUE(DecodeAll(with.handle()) == DecodeAll(without.handle()));
}

// A file of its info frame alone, tag in front and all, holds no audio however many frames the
// tag counts: the headers do not answer for it, the decoder does not open it, and info says it
// cannot decode it, as it says of any file without audio.
TEST_P(InfoFrameDecodeTest, TheInfoFrameAloneIsNoAudio) {
  const InfoCase& c = GetParam();
  if (c.infoFrames == 0) GTEST_SKIP() << "no info frame";
  auto bytes = BytesOf(c);
  const Walk walk = WalkOf(bytes);
  ASSERT_GE(walk.infoOffset, 0);
  bytes.resize(static_cast<std::size_t>(walk.infoOffset + walk.infoBytes));
  ASSERT_EQ(WalkOf(bytes).audioFrames, 0);

  const TMemoryStream stream(bytes.data(), bytes.size());
  EXPECT_FALSE(FindExactMp3Length(stream).has_value());
  EXPECT_EQ(DecodeStream(bytes).handle(), 0u);
  testsupport::ScratchDir dir;
  const std::string path = dir.Path("info-only.mp3");
  testsupport::WriteAll(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  const testsupport::CliResult r = testsupport::RunCli({"info", path});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "brevanto-cli info: cannot decode " + path + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, InfoFrameDecodeTest,
    ::testing::Values(InfoCase{"Xing", "mpeg1_l3_mono_vbr_xing.mp3", 1, 1152},
                      InfoCase{"Info", "mpeg1_l3_stereo_44k_info.mp3", 1, 1152},
                      InfoCase{"InfoMpeg2", "mpeg2_l3_22k_mono.mp3", 1, 576},
                      InfoCase{"Vbri", "mpeg1_l3_stereo_44k_vbri.mp3", 1, 1152},
                      // The tag of mpeg1_l3_id3v2_4k.mp3 (4106 bytes) in front of the VBRI frame.
                      InfoCase{"VbriBehindId3v2", "mpeg1_l3_stereo_44k_vbri.mp3", 1, 1152,
                               "mpeg1_l3_id3v2_4k.mp3", 4106},
                      // Mid/side stereo in the VBRI frame's header, none in the first audio frame's.
                      InfoCase{"VbriOwnHeader", "mpeg1_l3_stereo_44k_vbri.mp3", 1, 1152, nullptr, 0, 2},
                      InfoCase{"VbriOwnHeaderBehindId3v2", "mpeg1_l3_stereo_44k_vbri.mp3", 1, 1152,
                               "mpeg1_l3_id3v2_4k.mp3", 4106, 2},
                      InfoCase{"None", "mpeg1_l3_stereo_44k_noinfo.mp3", 0, 1152}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
