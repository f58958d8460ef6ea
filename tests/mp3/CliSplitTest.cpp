// brevanto-cli split, run as a separate program: every piece equals the single cut of its range,
// pieces without a frame are skipped and told, and a failure keeps the pieces written before it
// and leaves nothing else.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Mp3TestSupport.h"
#include "TFileStream.h"
#include "TMemoryStream.h"
#include "TestSupport.h"
#include "UnitMp3DataUtil.h"

using namespace mp3test;
using testsupport::CliResult;
using testsupport::RunCli;

namespace {

constexpr std::int64_t kToTheEnd = std::numeric_limits<std::int32_t>::max();

// What cut gives for a range: its bytes, nothing for a range without a frame, or the failure.
struct Cut {
  std::vector<std::uint8_t> bytes;
  bool failed = false;
};

Cut CutOf(const std::string& src, std::int64_t startMs, std::int64_t lengthMs) {
  TFileStream source(src, TFileStream::fmOpenRead);
  TMemoryStream piece;
  Cut cut;
  try {
    RedAz3SegmentToStream(static_cast<std::int32_t>(lengthMs), static_cast<std::int32_t>(startMs), source,
                          piece);
    cut.bytes = piece.Bytes();
  } catch (const EReadError&) {
    cut.failed = true;
  }
  return cut;
}

std::string NameOf(std::size_t index, std::size_t count) {
  std::string number = std::to_string(index + 1);
  const std::size_t width = std::max<std::size_t>(3, std::to_string(count).size());
  return std::string(width - number.size(), '0') + number + ".mp3";
}

// The ranges [start, start + length) of a layout as single cuts; for --every-ms as many as reach a
// frame, found by cutting from each step to the end.
struct Range {
  std::int64_t startMs;
  std::int64_t lengthMs;
};

std::vector<Range> EverySteps(const std::string& src, std::int64_t stepMs) {
  std::vector<Range> ranges;
  for (std::int64_t start = 0;; start += stepMs) {
    const Cut rest = CutOf(src, start, kToTheEnd);
    if (rest.bytes.empty() && !rest.failed) return ranges;
    ranges.push_back({start, stepMs});
  }
}

std::vector<Range> BetweenStarts(const std::vector<std::int64_t>& starts) {
  std::vector<Range> ranges;
  for (std::size_t i = 0; i < starts.size(); ++i)
    ranges.push_back({starts[i], i + 1 < starts.size() ? starts[i + 1] - starts[i] : kToTheEnd});
  return ranges;
}

// Runs the split and checks every piece against the cut of its range: equal bytes, or absent and
// told on standard error when the cut holds no frame. A cut that fails ends the split there with
// exit 1, the pieces before it written. Nothing else is left in the folder.
void ExpectSplitEqualsCuts(const std::string& src, const std::vector<std::string>& mode,
                           const std::vector<Range>& ranges) {
  ScratchDir dir;
  std::vector<std::string> args = {"split", src, dir.Path("out")};
  args.insert(args.end(), mode.begin(), mode.end());
  const CliResult r = RunCli(args);
  const std::string shown = src.substr(src.find_last_of('/') + 1) + " " + mode[0] + " " + mode[1];
  EXPECT_EQ(r.out, "") << shown;

  std::vector<std::string> expectedNames;
  bool anyFrame = false;
  int expectedStatus = 0;
  std::size_t skipped = 0;
  for (std::size_t i = 0; i < ranges.size() && expectedStatus == 0; ++i) {
    const Cut cut = CutOf(src, ranges[i].startMs, ranges[i].lengthMs);
    const std::string name = NameOf(i, ranges.size());
    const std::string path = dir.Path("out/" + name);
    if (cut.failed) {
      expectedStatus = 1;
      EXPECT_NE(r.err.find("Stream read error: " + src), std::string::npos) << shown << ": " << r.err;
    } else if (cut.bytes.empty()) {
      ++skipped;
      EXPECT_NE(r.err.find("brevanto-cli split: " + name + " skipped: no audio frame starts in [" +
                           std::to_string(ranges[i].startMs) + ", "),
                std::string::npos)
          << shown << ": " << r.err;
    } else {
      anyFrame = true;
      expectedNames.push_back(name);
      EXPECT_EQ(ReadAll(path), cut.bytes) << shown << " " << name;
    }
  }
  EXPECT_EQ(r.status, expectedStatus) << shown << ": " << r.err;
  ASSERT_TRUE(anyFrame) << shown;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), static_cast<long>(skipped + (expectedStatus != 0)))
      << shown << ": " << r.err;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path("out")))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, expectedNames) << shown;
}

const char* const kFixtures[] = {
    "mpeg1_l3_stereo_44k_info.mp3", "mpeg1_l3_stereo_44k_noinfo.mp3", "mpeg1_l3_mono_vbr_xing.mp3",
    "mpeg1_l3_mono_44k_10s.mp3",    "mpeg2_l3_22k_mono.mp3",          "mpeg2_l3_24k_stereo.mp3",
    "mpeg25_l3_8k_mono.mp3",        "mpeg25_l3_11k_stereo.mp3",       "mpeg1_l3_id3v1.mp3",
    "mpeg1_l3_id3v2_4k.mp3",        "mpeg1_l3_id3v2_66k.mp3",         "mpeg1_l3_garbage.mp3",
    "mpeg1_l3_truncated.mp3",       "mpeg1_l3_stereo_44k_vbri.mp3",   "mpeg1_l2_stereo.mp2",
    "mpeg2_l2_24k_mono.mp2",        "mpeg1_l1_stereo_44k.mp1",        "mpeg2_l1_22k_mono.mp1",
};

// Steps shorter and longer than a frame (some steps then hold no frame start), and split points
// that fall inside frames and past the end.
TEST(CliSplit, EveryPieceIsTheCutOfItsRangeOnEveryFixture) {
  for (const char* fixture : kFixtures) {
    const std::string src = DataPath(fixture);
    ExpectSplitEqualsCuts(src, {"--every-ms", "100"}, EverySteps(src, 100));
    ExpectSplitEqualsCuts(src, {"--every-ms", "17"}, EverySteps(src, 17));
    ExpectSplitEqualsCuts(src, {"--at-ms", "30,31,250,99999999"}, BetweenStarts({0, 30, 31, 250, 99999999}));
  }
}

// Steps of whole frames (24, 48 and 72 ms), so that every piece's first frame starts exactly on
// its boundary, where it belongs to the later piece.
TEST(CliSplit, AFrameStartingOnABoundaryIsInTheLaterPiece) {
  for (const auto& [fixture, step] :
       {std::pair{"mpeg2_l3_24k_stereo.mp3", "48"}, std::pair{"mpeg2_l2_24k_mono.mp2", "48"},
        std::pair{"mpeg25_l3_8k_mono.mp3", "72"}}) {
    const std::string src = DataPath(fixture);
    ExpectSplitEqualsCuts(src, {"--every-ms", step}, EverySteps(src, std::stoll(step)));
  }
}

// More than 999 pieces take a fourth digit, in every name.
TEST(CliSplit, NamesGrowADigitPastNineHundredNinetyNine) {
  const std::string src = DataPath("mpeg1_l3_mono_44k_10s.mp3");
  const std::vector<Range> ranges = EverySteps(src, 10);
  ASSERT_GT(ranges.size(), 999u);
  EXPECT_EQ(NameOf(0, ranges.size()), "0001.mp3");
  ExpectSplitEqualsCuts(src, {"--every-ms", "10"}, ranges);
}

// One piece per lyric line, from its start to the next line's start: lines out of order, two at
// the same time (the piece between them is empty) and one after the sound ends.
TEST(CliSplit, LyricLinesMakeOnePieceEach) {
  ScratchDir lyrics;
  const std::string lrc = lyrics.Path("song.lrc");
  const std::string text =
      "[ti:Tone]\n[00:04.00]four\n[00:01.50]one and a half\n[00:02.25]a\n[00:02.25]b\n"
      "[00:30.00]after the end\n";
  WriteAll(lrc, std::vector<std::uint8_t>(text.begin(), text.end()));
  const std::string src = DataPath("mpeg1_l3_mono_44k_10s.mp3");
  ExpectSplitEqualsCuts(src, {"--lrc", lrc}, BetweenStarts({1500, 2250, 2250, 4000, 30000}));
}

// A piece that cannot be written ends the split: the pieces before it stay, nothing of it or
// after it is left, not even a hidden temporary file.
TEST(CliSplit, AFailureKeepsThePiecesBeforeItAndNothingElse) {
  ScratchDir dir;
  const std::string src = DataPath("mpeg1_l3_mono_44k_10s.mp3");
  std::filesystem::create_directories(dir.Path("out/003.mp3"));
  const CliResult r = RunCli({"split", src, dir.Path("out"), "--every-ms", "2000"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "brevanto-cli split: Cannot create file \"" + dir.Path("out/003.mp3") + "\". Is a directory\n");
  EXPECT_EQ(ReadAll(dir.Path("out/001.mp3")), CutOf(src, 0, 2000).bytes);
  EXPECT_EQ(ReadAll(dir.Path("out/002.mp3")), CutOf(src, 2000, 2000).bytes);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path("out")))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"001.mp3", "002.mp3", "003.mp3"}));
}

// Tests run as root, whom no permission stops: the split runs as nobody.
TEST(CliSplit, AFolderThatCannotBeWrittenIsAFailureWithNothingWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the split as another user";
  ScratchDir dir;
  ::chmod(dir.Dir().c_str(), 0755);
  const std::string src = dir.Path("song.mp3");
  WriteAll(src, ReadAll(DataPath("mpeg1_l3_mono_44k_10s.mp3")));
  std::filesystem::create_directories(dir.Path("locked"));
  ::chmod(dir.Path("locked").c_str(), 0755);
  struct Case {
    std::string destDir;
    std::string message;
  };
  for (const Case& c : {Case{dir.Path("locked"),
                             "Cannot create file \"" + dir.Path("locked/001.mp3") + "\". Permission denied"},
                        Case{dir.Path("locked/new"),
                             "Cannot create file \"" + dir.Path("locked/new") + "\". Permission denied"}}) {
    const std::string result = testsupport::AsNobody([&] {
      const CliResult r = RunCli({"split", src, c.destDir, "--every-ms", "1000"});
      return std::to_string(r.status) + " " + r.err;
    });
    EXPECT_EQ(result, "1 brevanto-cli split: " + c.message + "\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path("locked"))) << c.destDir;
  }
}

// A wrong command line exits 2 with the usage; a source without frames or without lyric lines
// exits 1 and makes nothing, not even the folder.
TEST(CliSplit, WrongCommandLinesAndEmptySourcesWriteNothing) {
  ScratchDir dir;
  const std::string src = DataPath("mpeg1_l3_mono_44k_10s.mp3");
  const std::string out = dir.Path("out");
  WriteAll(dir.Path("text.lrc"), {'n', 'o', ' ', 't', 'a', 'g', '\n'});
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string errPart;
  };
  const std::vector<Case> cases = {
      {{"split", src, out}, 2, "give one of --every-ms, --at-ms and --lrc"},
      {{"split", src, out, "--every-ms", "10", "--at-ms", "5"}, 2, "give one of"},
      {{"split", src, out, "--every-ms", "0"}, 2, "--every-ms needs a whole number of milliseconds above 0"},
      {{"split", src, out, "--every-ms", "2147483648"}, 2, "--every-ms needs"},
      {{"split", src, out, "--at-ms", "500,200"}, 2, "--at-ms needs rising whole numbers"},
      {{"split", src, out, "--at-ms", "500,500"}, 2, "--at-ms needs"},
      {{"split", src, out, "--at-ms", "1,,2"}, 2, "--at-ms needs"},
      {{"split", src, out, "--at-ms", "0,2"}, 2, "--at-ms needs"},
      {{"split", src, "--every-ms", "10"}, 2, "expected SRC and DESTDIR"},
      {{"split", src, out, "--every-ms"}, 2, "--every-ms needs a value"},
      {{"split", src, out, "--bogus"}, 2, "unknown option '--bogus'"},
      {{"split", dir.Path("text.lrc"), out, "--every-ms", "10"},
       1,
       "brevanto-cli split: no audio frame starts in any piece's range\n"},
      {{"split", src, out, "--lrc", dir.Path("text.lrc")},
       1,
       "brevanto-cli split: no timed lyric line in " + dir.Path("text.lrc") + "\n"},
      {{"split", src, out, "--lrc", dir.Path("missing.lrc")}, 1, "Cannot open file"},
      {{"split", dir.Path("missing.mp3"), out, "--every-ms", "10"}, 1, "Cannot open file"},
  };
  for (const Case& c : cases) {
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back() << ": " << r.err;
    EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
    if (c.status == 2) {
      EXPECT_NE(r.err.find("\nUsage: brevanto-cli split SRC DESTDIR"), std::string::npos) << r.err;
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"text.lrc"}) << c.args.back();
  }
}

}  // namespace
