// The WAV export: the header for each kind of source, the data of a range as the layer decodes it,
// ranges that reach outside the audio, and sources that give nothing to decode.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "AudioLibrary.h"
#include "DecodeTestSupport.h"
#include "WavExport.h"

namespace {

using decodetest::ReadFixture;

std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
std::uint16_t Get16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::vector<std::uint8_t> Export(const std::string& fixture, std::int32_t startMs, std::int32_t endMs) {
  const auto bytes = ReadFixture(fixture);
  TMemoryStream source(bytes.data(), bytes.size());
  source.Seek(17);  // the export reads from the start whatever the position
  return DecodeToWav(&source, startMs, endMs)->Bytes();
}

// The decoded PCM of a whole fixture, as bytes.
std::vector<std::uint8_t> DecodedBytes(const std::string& fixture) {
  decodetest::DecodeStream stream(ReadFixture(fixture));
  const auto pcm = decodetest::DecodeAll(stream.handle());
  std::vector<std::uint8_t> bytes(pcm.size() * 2);
  std::memcpy(bytes.data(), pcm.data(), bytes.size());
  return bytes;
}

void ExpectSizes(const std::vector<std::uint8_t>& wav) {
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(Get32(wav, 4), wav.size() - 8);
  EXPECT_EQ(Get32(wav, 40), wav.size() - 44);
}

struct HeaderCase {
  const char* file;
  std::uint16_t channels;
  std::uint32_t rate;
};

std::ostream& operator<<(std::ostream& out, const HeaderCase& c) { return out << c.file; }

class WavHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(WavHeaderTest, HeaderDescribesTheDecodedAudio) {
  const HeaderCase& c = GetParam();
  const auto wav = Export(c.file, 0, 200);
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Get32(wav, 16), 16u);
  EXPECT_EQ(Get16(wav, 20), 1u);
  EXPECT_EQ(Get16(wav, 22), c.channels);
  EXPECT_EQ(Get32(wav, 24), c.rate);
  EXPECT_EQ(Get32(wav, 28), c.rate * c.channels * 2u);
  EXPECT_EQ(Get16(wav, 32), c.channels * 2u);
  EXPECT_EQ(Get16(wav, 34), 16u);  // the layer only ever delivers 16-bit samples
  EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
  ExpectSizes(wav);
  EXPECT_GT(wav.size(), 44u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WavHeaderTest,
                         ::testing::Values(HeaderCase{"export_stereo_44k_3s.mp3", 2, 44100},
                                           HeaderCase{"mpeg1_l3_mono_44k_10s.mp3", 1, 44100},
                                           HeaderCase{"mpeg2_l3_22k_mono.mp3", 1, 22050},
                                           HeaderCase{"mpeg2_l3_24k_stereo.mp3", 2, 24000},
                                           HeaderCase{"mpeg25_l3_8k_mono.mp3", 1, 8000},
                                           HeaderCase{"mpeg1_l2_stereo.mp2", 2, 44100}));

// 2 s of 44100 Hz stereo is 352800 bytes; whole 10000-byte reads bring it up to 360000, and the
// data is the decoded PCM from the range's first byte.
TEST(WavExportTest, TwoSecondsAreWholeReadsFromTheStartByte) {
  const auto wav = Export("export_stereo_44k_3s.mp3", 500, 2500);
  ExpectSizes(wav);
  EXPECT_EQ(Get32(wav, 28), 176400u);
  EXPECT_EQ(Get16(wav, 32), 4u);
  ASSERT_EQ(wav.size() - 44, 360000u);
  const auto pcm = DecodedBytes("export_stereo_44k_3s.mp3");
  const std::size_t startByte = 22050 * 4;
  ASSERT_GE(pcm.size(), startByte + 360000);
  EXPECT_TRUE(std::equal(wav.begin() + 44, wav.end(), pcm.begin() + startByte));
}

// Ranges that reach outside the audio are cut to it: a negative start begins at the first byte,
// an end past the audio stops at its last, a range wholly after it gives the bare header.
TEST(WavExportTest, RangesAreCutToTheAudio) {
  const auto pcm = DecodedBytes("export_stereo_44k_3s.mp3");
  struct Case {
    std::int32_t startMs, endMs;
    std::size_t from, to;  // the expected data as bytes of the decoded PCM
  };
  const Case cases[] = {
      {-500, 100, 0, 20000},                   // 17640 bytes, in two whole reads
      {-2147483647 - 1, 0, 0, 0},              // nothing before 0
      {2500, 2147483647, 441000, pcm.size()},  // to the end of the audio
      {0, 2147483647, 0, pcm.size()},          // the whole file
      {10000, 20000, 0, 0},                    // wholly after the audio
      {1000, 1000, 0, 0},                      // an empty range
      {2000, 1000, 0, 0},                      // a reversed range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.startMs) + ".." + std::to_string(c.endMs));
    const auto wav = Export("export_stereo_44k_3s.mp3", c.startMs, c.endMs);
    ExpectSizes(wav);
    ASSERT_EQ(wav.size() - 44, c.to - c.from);
    EXPECT_TRUE(std::equal(wav.begin() + 44, wav.end(), pcm.begin() + c.from));
  }
}

TEST(WavExportTest, MonoFileHasOneChannel) {
  const auto wav = Export("mpeg1_l3_mono_44k_10s.mp3", 1000, 2000);
  EXPECT_EQ(Get16(wav, 22), 1u);
  EXPECT_EQ(Get16(wav, 32), 2u);
  EXPECT_EQ(wav.size() - 44, 90000u);  // 88200 bytes in whole reads
}

// Undecodable bytes give the header alone with both sizes of an empty file; no source gives an
// empty stream.
TEST(WavExportTest, NothingToDecode) {
  const std::vector<std::uint8_t> garbage(4000, 0x55);
  for (const auto& bytes : {garbage, std::vector<std::uint8_t>{}}) {
    TMemoryStream source(bytes);
    const auto wav = DecodeToWav(&source, 0, 1000)->Bytes();
    ASSERT_EQ(wav.size(), 44u);
    EXPECT_EQ(Get32(wav, 4), 36u);
    EXPECT_EQ(Get32(wav, 40), 0u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  }
  const auto none = DecodeToWav(nullptr, 0, 1000);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->Size(), 0);
}

// Written to a stream as it is decoded, from memory or from the file, the WAV is the one in memory,
// byte for byte, wherever the stream stands; the stream is left behind it. Undecodable bytes, and
// a file that cannot be read, are refused when asked, before anything is written.
TEST(WavExportTest, WrittenToAStreamItIsTheWavInMemory) {
  struct Case {
    const char* file;
    std::int32_t startMs, endMs;
  };
  for (const Case& c :
       {Case{"export_stereo_44k_3s.mp3", -20, 1500}, Case{"export_stereo_44k_3s.mp3", 0, 2147483647},
        Case{"mpeg1_l3_mono_44k_10s.mp3", 1000, 2000}, Case{"export_stereo_44k_3s.mp3", 1000, 1000},
        Case{"README.md", 0, 1000}}) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.startMs) + ".." + std::to_string(c.endMs));
    const auto bytes = ReadFixture(c.file);
    TMemoryStream source(bytes);
    const auto expected = DecodeToWav(&source, c.startMs, c.endMs)->Bytes();
    for (const bool fromFile : {false, true}) {
      SCOPED_TRACE(fromFile ? "from the file" : "from memory");
      TMemoryStream out;
      out.Write("prefix", 6);
      EXPECT_EQ(fromFile ? WriteWav(decodetest::DataPath(c.file), c.startMs, c.endMs, out)
                         : WriteWav(bytes.data(), bytes.size(), c.startMs, c.endMs, out),
                expected.size());
      EXPECT_EQ(out.Position(), out.Size());
      EXPECT_EQ(std::vector<std::uint8_t>(out.Bytes().begin() + 6, out.Bytes().end()), expected);
    }
  }
  const auto text = ReadFixture("README.md");
  TMemoryStream out;
  EXPECT_THROW(WriteWav(text.data(), text.size(), 0, 1000, out, true), EWavUndecodable);
  EXPECT_THROW(WriteWav(decodetest::DataPath("README.md"), 0, 1000, out, true), EWavUndecodable);
  EXPECT_THROW(WriteWav(decodetest::DataPath("missing.mp3"), 0, 1000, out, true), EWavUndecodable);
  EXPECT_EQ(out.Size(), 0);
}

}  // namespace

// A WAV's size fields are 32-bit, RIFF's counting 36 header bytes besides the data: data that
// would wrap them is refused before anything is decoded (the header had been written wrapped).
TEST(WavExportTest, DataBeyondWhatTheSizeFieldsCountIsRefused) {
  EXPECT_NO_THROW(RequireWavFits(0));
  EXPECT_NO_THROW(RequireWavFits(0xFFFFFFFFull - 36));
  for (const std::uint64_t bytes : {0xFFFFFFFFull - 35, 0xFFFFFFFFull, 0x100000000ull, 0x7FFFFFFFFFFull}) {
    try {
      RequireWavFits(bytes);
      ADD_FAILURE() << bytes << " bytes were taken";
    } catch (const EWavTooLarge& e) {
      EXPECT_STREQ(e.what(), "the WAV would exceed 4 GiB");
    }
  }
}

// A whole file whose PCM passes 4 GiB: 940 000 silent frames of MPEG-1 Layer III at 48 kHz stereo,
// 32 kbit/s (96 bytes each, 4608 bytes of PCM), 90 MB that decode to 4.33 GB. Refused; a range of
// it that fits is exported.
TEST(WavExportTest, AFileBeyond4GiBIsRefusedWholeAndExportedInPart) {
  constexpr std::size_t kFrames = 940000, kFrameBytes = 96;
  std::vector<std::uint8_t> bytes(kFrames * kFrameBytes, 0);
  for (std::size_t i = 0; i < kFrames; ++i) {
    std::uint8_t* frame = bytes.data() + i * kFrameBytes;
    frame[0] = 0xFF;
    frame[1] = 0xFB;  // MPEG-1 Layer III, no CRC
    frame[2] = 0x14;  // 32 kbit/s, 48 kHz, no padding
    frame[3] = 0x00;  // stereo; the side information all 0: silence
  }
  testsupport::ScratchDir dir;
  testsupport::WriteAll(dir.Path("silence.mp3"), bytes);
  TMemoryStream source(std::move(bytes));
  EXPECT_THROW(DecodeToWav(&source, 0, 2147483647), EWavTooLarge);
  TMemoryStream out;
  EXPECT_THROW(WriteWav(source.Bytes().data(), source.Bytes().size(), 0, 2147483647, out), EWavTooLarge);
  EXPECT_THROW(WriteWav(dir.Path("silence.mp3"), 0, 2147483647, out), EWavTooLarge);
  EXPECT_EQ(out.Size(), 0);  // refused before anything is written
  const auto part = DecodeToWav(&source, 0, 1000);
  EXPECT_EQ(part->Size(), 44 + 200000);  // 192 000 bytes rounded up to whole 10000-byte reads
}
