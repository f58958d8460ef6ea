// brevanto-cli cut and frames, run as a separate program: output, exit status and that a failed
// cut leaves DEST as it was.

#include <gtest/gtest.h>

#include <algorithm>

#include "Mp3TestUtil.h"
#include "TFileStream.h"
#include "TestSupport.h"
#include "UnitMp3DataUtil.h"

using namespace mp3test;

namespace {

using testsupport::RunCli;

TEST(CliCut, WritesThePieceSilently) {
  ScratchDir dir;
  const std::string src = DataPath("mpeg1_l3_mono_44k_10s.mp3");
  const auto r = RunCli({"cut", "--start-ms", "5000", "--length-ms", "1000", src, dir.Path("p.mp3")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  TFileStream source(src, TFileStream::fmOpenRead);
  RedAz3Segment(1000, 5000, source, dir.Path("q.mp3"));
  EXPECT_EQ(ReadAll(dir.Path("p.mp3")), ReadAll(dir.Path("q.mp3")));
  EXPECT_EQ(ReadAll(dir.Path("p.mp3")).size(), 3971u);
}

TEST(CliCut, FailuresLeaveDestUntouched) {
  ScratchDir dir;
  const std::string dest = dir.Path("dest.mp3");
  const std::vector<std::uint8_t> earlier = {'k', 'e', 'e', 'p'};
  WriteAll(dest, earlier);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* errPart;
  };
  const std::string truncated = DataPath("mpeg1_l3_truncated.mp3");
  const std::vector<Case> cases = {
      {{"cut", "--start-ms", "0", "--length-ms", "100000", truncated, dest}, 1, "Stream read error"},
      {{"cut", "--start-ms", "0", "--length-ms", "10", dir.Path("missing.mp3"), dest}, 1, "Cannot open file"},
      {{"cut", "--start-ms", "0", "--length-ms", "10", truncated, dir.Path("no/dest.mp3")},
       1,
       "Cannot create file"},
      {{"cut", "--start-ms", "0", truncated, dest}, 2, "Usage: brevanto-cli cut"},
      {{"cut", "--start-ms", "x", "--length-ms", "10", truncated, dest}, 2, "Usage:"},
      {{"cut", "--start-ms", "0", "--length-ms", "99999999999", truncated, dest}, 2, "Usage:"},
      {{"cut", "--start-ms", "0", "--length-ms", "10", truncated}, 2, "Usage:"},
      {{"cut", "--bogus", "--start-ms", "0", "--length-ms", "10", truncated, dest}, 2, "Usage:"},
      {{"frames"}, 2, "Usage: brevanto-cli frames"},
      {{"frames", dir.Path("missing.mp3")}, 1, "Cannot open file"},
  };
  for (const auto& c : cases) {
    const auto r = RunCli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1] << " " << r.err;
    EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
    if (c.status == 1) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(ReadAll(dest), earlier);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"dest.mp3"});
  }
}

// The times are 32-bit: both ends of the range are taken (and hold no frame), one beyond either is
// a wrong command line. Leading blanks and a plus sign are taken as they always were.
TEST(CliCut, TimesReachTheirThirtyTwoBitBounds) {
  ScratchDir dir;
  const std::string src = DataPath("mpeg1_l3_mono_44k_10s.mp3");
  struct Case {
    const char* start;
    const char* length;
    int status;
  };
  for (const Case& c : {Case{"-2147483648", "1000", 1}, Case{"-2147483649", "1000", 2},
                        Case{"0", "-2147483648", 1}, Case{"0", "-2147483649", 2},
                        Case{"2147483647", "2147483647", 1}, Case{"2147483648", "1", 2},
                        Case{"0", "2147483648", 2}, Case{"+2147483647", " 1", 1}, Case{" -2147483648", "+1", 1},
                        Case{"+-1", "1", 2}, Case{"+", "1", 2}}) {
    const auto r = RunCli({"cut", "--start-ms", c.start, "--length-ms", c.length, src, dir.Path("p.mp3")});
    EXPECT_EQ(r.status, c.status) << c.start << " " << c.length << ": " << r.err;
    if (c.status == 1) {
      EXPECT_EQ(r.err, "brevanto-cli cut: no audio frame starts in the range\n");
      EXPECT_TRUE(dir.Names().empty()) << c.start << " " << c.length;
    } else {
      EXPECT_NE(r.err.find("needs a whole number of milliseconds"), std::string::npos) << r.err;
    }
  }
}

TEST(CliFrames, ListsEveryItem) {
  ScratchDir dir;
  const auto r = RunCli({"frames", DataPath("mpeg1_l3_id3v2_66k.mp3")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n', r.out.find('\n') + 1) + 1),
            "0\tid3\t66010\t0.000\t0.000\n"
            "66010\tframe\t208\t26.122\t0.000\n");
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 7);
  EXPECT_NE(r.out.find("\n66427\tframe\t209\t26.122\t52.245\n"), std::string::npos) << r.out;

  const auto info = RunCli({"frames", DataPath("mpeg2_l3_22k_mono.mp3")});
  EXPECT_EQ(info.out.substr(0, info.out.find('\n') + 1), "0\tinfo\t208\t0.000\t0.000\n");
}

}  // namespace
