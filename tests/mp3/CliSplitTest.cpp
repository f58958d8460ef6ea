// brevanto-cli split, run as a separate program: every piece equals the single cut of its range,
// pieces without a frame are skipped and told, and a failure keeps the pieces written before it
// and leaves nothing else.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <csignal>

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

// Beyond this many, the pieces without a frame are told in one line rather than one each.
constexpr std::size_t kSkipsToldOneByOne = 10;

// Runs the split and checks every piece against the cut of its range: equal bytes, or absent and
// told on standard error when the cut holds no frame (one by one, or in one line when there are
// many). A cut that fails ends the split there with exit 1, the pieces before it written. Nothing
// else is left in the folder.
void ExpectSplitEqualsCuts(const std::string& src, const std::vector<std::string>& mode,
                           const std::vector<Range>& ranges) {
  ScratchDir dir;
  std::vector<std::string> args = {"split", src, dir.Path("out")};
  args.insert(args.end(), mode.begin(), mode.end());
  const CliResult r = RunCli(args);
  const std::string shown = src.substr(src.find_last_of('/') + 1) + " " + mode[0] + " " + mode[1];
  EXPECT_EQ(r.out, "") << shown;

  std::vector<Cut> cuts;
  std::size_t emptyCuts = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    cuts.push_back(CutOf(src, ranges[i].startMs, ranges[i].lengthMs));
    if (cuts.back().failed) break;
    emptyCuts += cuts.back().bytes.empty() ? 1 : 0;
  }
  const bool oneLine = emptyCuts > kSkipsToldOneByOne;
  std::vector<std::string> expectedNames;
  bool anyFrame = false;
  int expectedStatus = 0;
  std::size_t skipped = 0;
  for (std::size_t i = 0; i < ranges.size() && expectedStatus == 0; ++i) {
    const Cut& cut = cuts[i];
    const std::string name = NameOf(i, ranges.size());
    const std::string path = dir.Path("out/" + name);
    if (cut.failed) {
      expectedStatus = 1;
      EXPECT_NE(r.err.find("Stream read error: " + src), std::string::npos) << shown << ": " << r.err;
    } else if (cut.bytes.empty()) {
      ++skipped;
      if (oneLine) continue;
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
  if (oneLine && expectedStatus == 0) {
    EXPECT_EQ(r.err, "brevanto-cli split: " + std::to_string(skipped) +
                         " pieces skipped: no audio frame starts in their range\n")
        << shown;
  } else if (oneLine) {  // the failure alone, told as it ends the split
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << ": " << r.err;
  } else {
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'),
              static_cast<long>(skipped + (expectedStatus != 0)))
        << shown << ": " << r.err;
  }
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

// A destination under folders that do not exist yet is made with them, as mkdir -p makes it; a
// path through a file is a failure that makes nothing.
TEST(CliSplit, MissingFoldersAboveTheDestinationAreMade) {
  ScratchDir dir;
  const std::string src = DataPath("mpeg1_l3_mono_44k_10s.mp3");
  for (const std::string dest : {"a/b/c", "d//e/"}) {
    const CliResult r = RunCli({"split", src, dir.Path(dest), "--every-ms", "4000"});
    EXPECT_EQ(r.status, 0) << dest << ": " << r.err;
    EXPECT_EQ(ReadAll(dir.Path(dest + "/003.mp3")), CutOf(src, 8000, 4000).bytes) << dest;
  }
  WriteAll(dir.Path("file"), {1});
  const CliResult r = RunCli({"split", src, dir.Path("file/x/y"), "--every-ms", "4000"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Not a directory"), std::string::npos) << r.err;
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a", "d", "file"}));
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
                             "Cannot create file \"" + dir.Path("locked/new") + "\". Permission denied"},
                        Case{dir.Path("locked/new/deeper"),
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
      {{"split", src, out}, 2, "give one of --every-ms, --at-ms, --lrc and --sentences"},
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

// The names in a folder, hidden ones too, sorted.
std::vector<std::string> NamesIn(const std::string& folder) { return ScratchDir::NamesIn(folder); }

std::vector<std::string> Numbered(std::size_t count) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) names.push_back(NameOf(i, count));
  return names;
}

// A piece the split names never lands outside its folder: a link of its name, to a file or to
// nothing, is replaced by the piece and the file it pointed to stays as it was (or is never made).
// The link is an earlier piece, so the split is refused without --overwrite.
TEST(CliSplit, ALinkNamedAsAPieceIsReplacedNeverFollowed) {
  const std::string src = DataPath("mpeg1_l3_mono_44k_10s.mp3");
  const std::vector<std::uint8_t> victimBytes = {'r', 'o', 'o', 't', '\n'};
  for (const bool dangling : {false, true}) {
    ScratchDir dir;
    std::filesystem::create_directories(dir.Path("victim"));
    std::filesystem::create_directories(dir.Path("song"));
    if (!dangling) WriteAll(dir.Path("victim/passwd"), victimBytes);
    std::filesystem::create_symlink("../victim/passwd", dir.Path("song/001.mp3"));

    const CliResult refused = RunCli({"split", src, dir.Path("song"), "--every-ms", "5000"});
    EXPECT_EQ(refused.status, 1) << dangling;
    EXPECT_EQ(refused.err,
              "brevanto-cli split: " + dir.Path("song") +
                  " already holds pieces of a split (001.mp3): give --overwrite to replace them\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("song/001.mp3"))) << dangling;

    const CliResult r = RunCli({"split", src, dir.Path("song"), "--every-ms", "5000", "--overwrite"});
    EXPECT_EQ(r.status, 0) << dangling << ": " << r.err;
    EXPECT_EQ(r.err, "") << dangling;
    EXPECT_FALSE(std::filesystem::is_symlink(dir.Path("song/001.mp3"))) << dangling;
    EXPECT_EQ(ReadAll(dir.Path("song/001.mp3")), CutOf(src, 0, 5000).bytes) << dangling;
    EXPECT_EQ(NamesIn(dir.Path("victim")),
              dangling ? std::vector<std::string>{} : std::vector<std::string>{"passwd"});
    if (!dangling) {
      EXPECT_EQ(ReadAll(dir.Path("victim/passwd")), victimBytes);
    }
  }
}

// A folder holding pieces of a split is refused; --overwrite replaces them and tells of the
// earlier ones it does not write, which --clean removes. A folder of a piece's name is no piece,
// and other files are no business of the split.
TEST(CliSplit, AnEarlierSplitIsRefusedOverwrittenOrCleaned) {
  const std::string src = DataPath("mpeg1_l3_mono_44k_10s.mp3");
  const std::size_t first = EverySteps(src, 1000).size(), second = EverySteps(src, 3000).size();
  ASSERT_GT(first, second + 3);
  const std::string last = NameOf(first - 1, first);
  const std::string beyond = std::to_string(first - second) + " pieces of an earlier split ";
  const std::string range = "(" + NameOf(second, first) + ", ..., " + last + ")";
  struct Case {
    std::vector<std::string> options;
    int status;
    std::string err;          // after "brevanto-cli split: "
    std::size_t piecesAfter;  // numbered files in the folder afterwards
    bool replaced;            // 001.mp3 is the second split's
  };
  const std::vector<Case> cases = {
      {{},
       1,
       "OUT already holds pieces of a split (001.mp3, ..., " + last + "): give --overwrite to replace them\n",
       first,
       false},
      {{"--overwrite"}, 0, beyond + "kept " + range + ": --clean removes them\n", first, true},
      {{"--overwrite", "--clean"}, 0, beyond + "removed " + range + "\n", second, true},
      {{"--clean"}, 2, "--clean goes with --overwrite\n", first, false},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string out = dir.Path("out");
    ASSERT_EQ(RunCli({"split", src, out, "--every-ms", "1000"}).status, 0);
    ASSERT_EQ(NamesIn(out), Numbered(first));
    WriteAll(dir.Path("out/notes.txt"), {'x'});
    std::vector<std::string> args = {"split", src, out, "--every-ms", "3000"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliResult r = RunCli(args);
    const std::string shown = c.options.empty() ? "(none)" : c.options.back();
    EXPECT_EQ(r.status, c.status) << shown << ": " << r.err;
    std::string expectedErr = c.err;
    if (expectedErr.compare(0, 3, "OUT") == 0) expectedErr.replace(0, 3, out);
    if (c.status == 2)
      EXPECT_EQ(r.err.compare(0, 20 + expectedErr.size(), "brevanto-cli split: " + expectedErr), 0) << r.err;
    else
      EXPECT_EQ(r.err, "brevanto-cli split: " + expectedErr) << shown;
    std::vector<std::string> expected = Numbered(c.piecesAfter);
    expected.push_back("notes.txt");
    EXPECT_EQ(NamesIn(out), expected) << shown;
    EXPECT_EQ(ReadAll(dir.Path("out/001.mp3")), CutOf(src, 0, c.replaced ? 3000 : 1000).bytes) << shown;
    if (c.piecesAfter == first) {
      EXPECT_EQ(ReadAll(dir.Path("out/" + last)), CutOf(src, 1000 * (first - 1), 1000).bytes);
    }
  }
}

// A split under way holds a lock on its folder; a second split into it is refused and writes
// nothing, while one into another folder goes ahead.
TEST(CliSplit, ASecondSplitIntoAFolderInUseIsRefused) {
  ScratchDir dir;
  const std::string src = DataPath("mpeg1_l3_mono_44k_10s.mp3");
  std::filesystem::create_directories(dir.Path("busy"));
  const int held = ::open(dir.Path("busy").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const CliResult r = RunCli({"split", src, dir.Path("busy"), "--every-ms", "3000"});
  const CliResult other = RunCli({"split", src, dir.Path("free"), "--every-ms", "3000"});
  ::close(held);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "brevanto-cli split: " + dir.Path("busy") + ": another split is writing into this folder\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path("busy")));
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(NamesIn(dir.Path("free")), Numbered(4));
}

// The program on a file system without unnamed files, where every piece is first a hidden file.
testsupport::CliOptions WithoutUnnamedFiles(const std::string& signal = "") {
  return {signal.empty() ? "" : "export BREVANTO_SIGNAL_AT_SYNC=" + signal + ";", "",
          CLI_WITHOUT_UNNAMED_FILES};
}

std::vector<std::string> Hidden(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& name : NamesIn(folder))
    if (name[0] == '.') names.push_back(name);
  return names;
}

// Ended by a signal it handles, the split removes every hidden file of its wave (more than a few
// dozen); killed, it leaves them, and the next split into the folder removes those that are its
// own and that no process holds, and nothing else.
TEST(CliSplit, HiddenFilesOfAnEndedSplitGo) {
  const std::string src = DataPath("mpeg1_l3_mono_44k_10s.mp3");
  ScratchDir dir;
  const std::string out = dir.Path("out");
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    const CliResult r =
        RunCli({"split", src, out, "--every-ms", "100"}, WithoutUnnamedFiles(std::to_string(signal)));
    EXPECT_EQ(r.status, 128 + signal) << r.err;
    EXPECT_EQ(NamesIn(out), std::vector<std::string>{}) << signal;
  }

  const CliResult killed = RunCli({"split", src, out, "--every-ms", "1000"}, WithoutUnnamedFiles("9"));
  EXPECT_EQ(killed.status, 128 + SIGKILL);
  const std::vector<std::string> debris = Hidden(out);
  const std::size_t count = EverySteps(src, 1000).size();
  ASSERT_EQ(debris.size(), count);  // the shim did its work: the wave's files are named ones
  EXPECT_EQ(debris[0].compare(0, 9, ".001.mp3."), 0) << debris[0];

  // A write under way elsewhere holds its file; what is not a piece's is not the split's.
  const std::string live = dir.Path("out/.002.mp3.00000000abcd.part");
  const std::string foreign = dir.Path("out/.notes.txt.00000000abcd.part");
  WriteAll(live, {'l'});
  WriteAll(foreign, {'f'});
  const int held = ::open(live.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const CliResult again = RunCli({"split", src, out, "--every-ms", "1000"}, WithoutUnnamedFiles());
  ::close(held);
  EXPECT_EQ(again.status, 0) << again.err;
  std::vector<std::string> expected = {".002.mp3.00000000abcd.part", ".notes.txt.00000000abcd.part"};
  for (const std::string& name : Numbered(count)) expected.push_back(name);
  EXPECT_EQ(NamesIn(out), expected);
  EXPECT_EQ(ReadAll(dir.Path("out/010.mp3")), CutOf(src, 9000, 1000).bytes);
  EXPECT_EQ(Hidden(out),
            (std::vector<std::string>{".002.mp3.00000000abcd.part", ".notes.txt.00000000abcd.part"}));
}

// Under a low descriptor limit the waves are smaller, and every piece is written.
TEST(CliSplit, AFewDescriptorsAreEnough) {
  const std::string src = DataPath("mpeg1_l3_mono_44k_10s.mp3");
  const std::size_t count = EverySteps(src, 100).size();
  ASSERT_GT(count, 64u);  // more than one full wave
  for (const char* limit : {"16", "20", "40"}) {
    ScratchDir dir;
    const CliResult r = RunCli({"split", src, dir.Path("out"), "--every-ms", "100"},
                               {std::string("ulimit -n ") + limit + ";", ""});
    EXPECT_EQ(r.status, 0) << limit << ": " << r.err;
    EXPECT_EQ(NamesIn(dir.Path("out")), Numbered(count)) << limit;
    EXPECT_EQ(ReadAll(dir.Path("out/100.mp3")), CutOf(src, 9900, 100).bytes) << limit;
  }
}

// A wrong split point is named, with its place in the list, not the whole list.
TEST(CliSplit, AWrongPointIsNamedAlone) {
  std::string many;
  for (int ms = 1; ms <= 20000; ++ms) many += std::to_string(ms) + ",";
  struct Case {
    std::string points;
    std::string named;
  };
  const std::vector<Case> cases = {
      {many + "x", "not 'x' (point 20001)"},
      {many + "5", "not '5' (point 20001)"},
      {"100," + std::string(300, '7'), "not '" + std::string(40, '7') + "...' (point 2)"},
      {"1,,2", "not '' (point 2)"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    const CliResult r =
        RunCli({"split", DataPath("mpeg1_l3_mono_44k_10s.mp3"), dir.Path("out"), "--at-ms", c.points});
    EXPECT_EQ(r.status, 2);
    const std::string first = r.err.substr(0, r.err.find('\n'));
    EXPECT_EQ(first,
              "brevanto-cli split: --at-ms needs rising whole numbers of milliseconds above 0, " + c.named);
    EXPECT_LT(r.err.size(), 2000u);
  }
}

}  // namespace
