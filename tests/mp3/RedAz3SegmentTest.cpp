// The cutter over the committed fixtures: which frames a range selects, that pieces are whole
// frames a decoder accepts, and what a failed cut leaves behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "Mp3TestSupport.h"
#include "TFileStream.h"
#include "TMemoryStream.h"
#include "UnitMp3DataUtil.h"

using namespace mp3test;

namespace {

struct CutCase {
  const char* file;
  std::int32_t startMs;
  std::int32_t lengthMs;
  int firstFrame;            // index among the file's audio frames; -1 for an empty piece
  std::int64_t firstOffset;  // of that frame in the file
  int frames;
  std::int64_t bytes;
  int samplesPerFrame;
};

void PrintTo(const CutCase& c, std::ostream* os) {
  *os << c.file << " start " << c.startMs << " length " << c.lengthMs;
}

class CutTable : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutTable, CopiesTheFramesStartingInTheRange) {
  const CutCase& c = GetParam();
  const std::string src = DataPath(c.file);
  const auto before = ReadAll(src);
  ScratchDir dir;
  const std::string piece = dir.Path("piece.mp3");

  TFileStream source(src, TFileStream::fmOpenRead);
  RedAz3Segment(c.lengthMs, c.startMs, source, piece);
  source.Close();

  const auto bytes = ReadAll(piece);
  EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), c.bytes);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"piece.mp3"}) << "no temporary file may stay behind";
  EXPECT_EQ(ReadAll(src), before) << "the source must not change";
  if (c.frames > 0) {
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 4, before.begin() + c.firstOffset))
        << "the piece must begin with frame " << c.firstFrame;
    const Decoded d = DecodeWithMpg123(piece);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.frames, c.frames);
    EXPECT_EQ(d.samples, static_cast<long>(c.frames) * c.samplesPerFrame);
  }

  // The walk into memory gives the same bytes as the walk into the file.
  TMemoryStream memorySource;
  memorySource.LoadFromFile(src);
  TMemoryStream memoryPiece;
  RedAz3SegmentToStream(c.lengthMs, c.startMs, memorySource, memoryPiece);
  EXPECT_EQ(memoryPiece.Bytes(), bytes);
}

// Expected values from an independent walk over the fixtures (tests/data/README.md).
INSTANTIATE_TEST_SUITE_P(
    Fixtures, CutTable,
    ::testing::Values(
        // Ten seconds at 44100 Hz: frames 0..382 start below 10000 ms, frame 383 at 10004.9 ms.
        CutCase{"mpeg1_l3_mono_44k_10s.mp3", 0, 10000, 0, 0, 383, 40020, 1152},
        // Frame 191 starts at 4989.4 ms and is skipped; frame 192 at 5015.5 ms is the first.
        CutCase{"mpeg1_l3_mono_44k_10s.mp3", 5000, 10000, 192, 20062, 211, 22047, 1152},
        CutCase{"mpeg1_l3_mono_44k_10s.mp3", 5000, 1000, 192, 20062, 38, 3971, 1152},
        CutCase{"mpeg1_l3_mono_44k_10s.mp3", 0, 0, -1, 0, 0, 0, 1152},
        CutCase{"mpeg1_l3_mono_44k_10s.mp3", 20000, 5000, -1, 0, 0, 0, 1152},  // past the end
        CutCase{"mpeg1_l3_mono_44k_10s.mp3", 10000, 100000, 383, 40020, 20, 2089, 1152},
        CutCase{"mpeg1_l3_mono_44k_10s.mp3", -100, 150, 0, 0, 2, 209, 1152},
        CutCase{"mpeg1_l3_mono_44k_10s.mp3", 2147483647, 2147483647, -1, 0, 0, 0, 1152},
        CutCase{"mpeg1_l3_mono_44k_10s.mp3", 0, 2147483647, 0, 0, 403, 42109, 1152},
        // Info and Xing frames are neither copied nor timed, at their place for each layout.
        CutCase{"mpeg1_l3_stereo_44k_info.mp3", 0, 100000, 0, 208, 21, 4388, 1152},
        CutCase{"mpeg1_l3_stereo_44k_info.mp3", 100, 200, 4, 1043, 8, 1672, 1152},
        CutCase{"mpeg1_l3_stereo_44k_noinfo.mp3", 100, 200, 4, 835, 8, 1672, 1152},
        CutCase{"mpeg1_l3_mono_vbr_xing.mp3", 0, 100000, 0, 417, 21, 2915, 1152},
        CutCase{"mpeg2_l3_22k_mono.mp3", 0, 100000, 0, 208, 25, 5224, 576},
        CutCase{"mpeg2_l3_22k_mono.mp3", 200, 200, 8, 1879, 8, 1672, 576},
        CutCase{"mpeg2_l3_24k_stereo.mp3", 0, 100000, 0, 192, 27, 5184, 576},
        CutCase{"mpeg25_l3_8k_mono.mp3", 0, 100000, 0, 216, 16, 3456, 576},
        CutCase{"mpeg25_l3_8k_mono.mp3", 500, 300, 7, 1728, 5, 1080, 576},
        CutCase{"mpeg25_l3_11k_stereo.mp3", 0, 100000, 0, 208, 18, 3761, 576},
        // Tags and stray bytes are stepped over and never copied.
        CutCase{"mpeg1_l3_id3v2_4k.mp3", 0, 100000, 0, 4106, 21, 4388, 1152},
        CutCase{"mpeg1_l3_id3v2_66k.mp3", 0, 100000, 0, 66010, 6, 1253, 1152},
        CutCase{"mpeg1_l3_id3v2_66k.mp3", 50, 60, 2, 66427, 3, 627, 1152},
        CutCase{"mpeg1_l3_garbage.mp3", 0, 100000, 0, 4, 21, 4388, 1152},
        CutCase{"mpeg1_l3_garbage.mp3", 60, 100, 3, 638, 4, 836, 1152},
        CutCase{"mpeg1_l3_id3v1.mp3", 0, 100000, 0, 0, 21, 4388, 1152},
        CutCase{"mpeg1_l3_id3v1.mp3", 400, 200, 16, 3343, 5, 1045, 1152},
        // The frame the file cuts short is none: a range to the end takes the whole ones.
        CutCase{"mpeg1_l3_truncated.mp3", 0, 500, 0, 0, 20, 4179, 1152},
        CutCase{"mpeg1_l3_truncated.mp3", 0, 100000, 0, 0, 20, 4179, 1152},
        CutCase{"mpeg1_l3_truncated.mp3", 450, 100000, 18, 3761, 2, 418, 1152},
        // Layers II and I.
        CutCase{"mpeg1_l2_stereo.mp2", 0, 100000, 0, 0, 20, 8359, 1152},
        CutCase{"mpeg1_l2_stereo.mp2", 100, 200, 4, 1671, 8, 3344, 1152},
        CutCase{"mpeg2_l2_24k_mono.mp2", 0, 100000, 0, 0, 13, 3744, 1152},
        CutCase{"mpeg2_l2_24k_mono.mp2", 200, 250, 5, 1440, 5, 1440, 1152},
        CutCase{"mpeg1_l1_stereo_44k.mp1", 0, 100000, 0, 0, 57, 7940, 384},
        CutCase{"mpeg1_l1_stereo_44k.mp1", 100, 200, 12, 1668, 23, 3208, 384},
        CutCase{"mpeg2_l1_22k_mono.mp1", 0, 100000, 0, 0, 29, 4040, 384},
        CutCase{"mpeg2_l1_22k_mono.mp1", 100, 200, 6, 832, 12, 1672, 384}));

// A file cut off inside its last frame, as a broken download is: the cut to the end replaces the
// earlier piece with the whole frames, from file to file and through the stream alike.
TEST(RedAz3Segment, CutShortLastFrameIsLeftOutOfTheCutToTheEnd) {
  ScratchDir dir;
  const std::string piece = dir.Path("piece.mp3");
  const std::string src = DataPath("mpeg1_l3_truncated.mp3");
  const auto before = ReadAll(src);
  const std::vector<std::uint8_t> whole(before.begin(), before.begin() + 4179);  // 20 frames

  for (const bool fileToFile : {true, false}) {
    WriteAll(piece, {'e', 'a', 'r', 'l', 'i', 'e', 'r'});
    TFileStream source(src, TFileStream::fmOpenRead);
    if (fileToFile) {
      RedAz3Segment(100000, 0, source, piece);
    } else {
      RedAz3Segment(100000, 0, static_cast<TStream&>(source), piece);
    }
    EXPECT_EQ(ReadAll(piece), whole) << fileToFile;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"piece.mp3"});
  }
  EXPECT_EQ(ReadAll(src), before);
}

TEST(RedAz3Segment, ReplacesAnExistingPiece) {
  ScratchDir dir;
  const std::string piece = dir.Path("piece.mp3");
  WriteAll(piece, std::vector<std::uint8_t>(100000, 0x55));
  TFileStream source(DataPath("mpeg1_l3_stereo_44k_noinfo.mp3"), TFileStream::fmOpenRead);
  RedAz3Segment(60000, 60000, source, piece);  // no frame in the range: an empty piece
  EXPECT_TRUE(ReadAll(piece).empty());
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"piece.mp3"});
}

TEST(RedAz3Segment, TargetNameAtTheSystemLimit) {
  ScratchDir dir;
  const std::string name = std::string(251, 'n') + ".mp3";  // 255 bytes
  TFileStream source(DataPath("mpeg1_l3_stereo_44k_noinfo.mp3"), TFileStream::fmOpenRead);
  RedAz3Segment(1000, 0, source, dir.Path(name));
  EXPECT_EQ(ReadAll(dir.Path(name)).size(), 4388u);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{name});
}

TEST(RedAz3Segment, UncreatableTargetFailsBeforeReading) {
  ScratchDir dir;
  TFileStream source(DataPath("mpeg1_l3_stereo_44k_noinfo.mp3"), TFileStream::fmOpenRead);
  for (const std::string& target : {dir.Path("missing/piece.mp3"), dir.Path("")}) {
    try {
      RedAz3Segment(1000, 0, source, target);
      FAIL() << target;
    } catch (const EFCreateError& e) {
      EXPECT_NE(std::string(e.what()).find("Cannot create file \"" + target + "\""), std::string::npos)
          << e.what();
    }
    EXPECT_EQ(source.Position(), 0);
  }
  EXPECT_TRUE(dir.Names().empty());
}

TEST(RedAz3Segment, SourceIsNeitherRewoundNorClosed) {
  ScratchDir dir;
  TFileStream source(DataPath("mpeg1_l3_mono_44k_10s.mp3"), TFileStream::fmOpenRead);
  RedAz3Segment(1000, 0, source, dir.Path("a.mp3"));
  // The walk stops at the first frame at or after the range's end: frame 39 (1018.8 ms).
  EXPECT_EQ(source.Position(), 4075);
  std::uint8_t b = 0;
  EXPECT_EQ(source.Read(&b, 1), 1u);
  EXPECT_EQ(b, 0xFF);
}

}  // namespace
