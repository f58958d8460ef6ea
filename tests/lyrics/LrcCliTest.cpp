// brevanto-cli lrc: exit status and the exact bytes it prints.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "LRCHandle.h"
#include "TestSupport.h"

namespace {

// Runs the program's lrc command through RunCli and compares exit status and captured output byte
// for byte. Most expected texts are written out here, but the layout test loads the same fixture
// through the library and takes BuildText as the reference, so the two cannot drift apart. Status
// 0 means the command did its work, even if it printed nothing; 1 stands for a file that cannot be
// read and 2 for a wrong command line, both with empty standard output.
const std::string kFixture = TEST_DATA_DIR "/lyrics_crlf_gbk.lrc";

using testsupport::CliResult;
using testsupport::RunCli;

TLyricHandle LoadFixture() {
  // Binary mode keeps the CRLF line ends and the text bytes as they are in the file on every
  // platform.
  std::ifstream in(kFixture, std::ios::binary);
  TLyricHandle store;
  store.LoadFromStream(in);
  return store;
}

// Without an option the command prints layout 0. The sentence with no text keeps its tag and line.
TEST(LrcCliTest, DefaultLayoutIsGroupedByteForByte) {
  const CliResult r = RunCli({"lrc", kFixture});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "[Ti:\xB2\xE2\xCA\xD4]\r\n[Ar:Brevanto]\r\n[Offset:-300]\r\n"
            "[00:01.00][00:10.00]\xC4\xE3\xBA\xC3\r\n[00:05.50]second line\r\n[01:02.03]\r\n[62:03.00]an "
            "hour in\r\n");
}

TEST(LrcCliTest, EveryLayoutMatchesTheLibrary) {
  const TLyricHandle store = LoadFixture();
  // These are the layouts the command accepts; 4 is a usage error there, although BuildText itself
  // takes it and writes the header.
  for (int layout : {0, 1, 2, 3}) {
    const CliResult r = RunCli({"lrc", "--layout", std::to_string(layout), kFixture});
    EXPECT_EQ(r.status, 0) << layout;
    EXPECT_EQ(r.out, store.BuildText(layout)) << layout;
  }
}

// The columns are start, end, mark, time text and text. Each end is one below the next start, as
// 5499 is to 5500, and an empty text still leaves its tab.
TEST(LrcCliTest, ItemsAreTabSeparatedWithLfEnds) {
  const CliResult r = RunCli({"lrc", "--items", kFixture});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "1000\t5499\t0\t01.00\t\xC4\xE3\xBA\xC3\n"
            "5500\t9999\t0\t05.50\tsecond line\n"
            "10000\t62029\t0\t10.00\t\xC4\xE3\xBA\xC3\n"
            "62030\t3722999\t0\t01:02.03\t\n"
            "3723000\t2147483646\t0\t01:02:03.00\tan hour in\n");
}

// The sentence from 5500 to 9999 is running at 6000 and gets time 0; the next gives 10000 - 6000 =
// 4000. The one at 62030 starts on the exclusive end and is left out.
TEST(LrcCliTest, ExtractUsesTheFilesOwnHeader) {
  const CliResult r = RunCli({"lrc", "--extract", "6000", "62030", kFixture});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "[Ti:\xB2\xE2\xCA\xD4]\r\n[Ar:Brevanto]\r\n[Offset:-300]\r\n"
            "[00:00.00]second line\r\n[00:04.00]\xC4\xE3\xBA\xC3\r\n");
}

// Negative times must be taken as values and not as options. The range ends before the first start
// at 1000, so not even the header is printed.
TEST(LrcCliTest, ExtractOfEmptyRangePrintsNothing) {
  const CliResult r = RunCli({"lrc", "--extract", "-5000", "-1000", kFixture});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

struct UsageCase {
  std::vector<std::string> args;
};

class LrcCliUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(LrcCliUsageTest, WrongCommandLineExitsWithTwo) {
  std::vector<std::string> args = {"lrc"};
  // FIXTURE is replaced by the real path, so a case fails for its options and not for a missing
  // file.
  for (const auto& a : GetParam().args) args.push_back(a == "FIXTURE" ? kFixture : a);
  const CliResult r = RunCli(args);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
}

// Besides missing and unknown options, the cases cover layouts outside 0 to 3, two output modes at
// once, a time beyond 32 bits and a second file.
INSTANTIATE_TEST_SUITE_P(
    Args, LrcCliUsageTest,
    ::testing::Values(UsageCase{{}}, UsageCase{{"--layout"}}, UsageCase{{"--layout", "x", "FIXTURE"}},
                      UsageCase{{"--layout", "4", "FIXTURE"}}, UsageCase{{"--layout", "-1", "FIXTURE"}},
                      UsageCase{{"--layout=7", "FIXTURE"}},
                      UsageCase{{"--layout", "1", "--items", "FIXTURE"}},
                      UsageCase{{"--extract", "1", "FIXTURE"}},
                      UsageCase{{"--extract", "1", "9999999999", "FIXTURE"}},
                      UsageCase{{"--bogus", "FIXTURE"}}, UsageCase{{"FIXTURE", "FIXTURE"}}));

// The command line itself is right here, so the status is 1 and not 2.
TEST(LrcCliTest, MissingFileFailsWithOne) {
  const CliResult r = RunCli({"lrc", "/nonexistent/brevanto/song.lrc"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
}

// A file as other programs write them: LF line ends alone, one and three digit fractions,
// minutes past 99. One item a line, no untagged line glued to a text, and tags every reader knows.
TEST(LrcCliTest, AFileWithLfEndsAndOtherTimeFormsReadsAsItsWriterMeantIt) {
  const std::string lf = TEST_DATA_DIR "/lyrics_lf_utf8.lrc";
  const CliResult items = RunCli({"lrc", "--items", lf});
  EXPECT_EQ(items.status, 0);
  EXPECT_EQ(items.out,
            "1500\t2499\t0\t01.50\tWelcome\n"
            "2500\t9009\t0\t02.50\t\xE4\xBD\xA0\xE5\xA5\xBD\n"
            "9010\t10499\t0\t09.01\tNine\n"
            "10500\t7199999\t0\t10.50\tTen and a half\n"
            "7200000\t2147483646\t0\t02:00:00.00\tTwo hours in\n");
  const CliResult text = RunCli({"lrc", "--layout", "1", lf});
  EXPECT_EQ(text.status, 0);
  // 7200000 ms is 120 minutes, past the 99 that a tag without hours can hold, so it is written as
  // 02:00:00.00.
  EXPECT_EQ(text.out,
            "[Ti:Lecture]\r\n[Ar:Brevanto]\r\n[00:01.50]Welcome\r\n[00:02.50]\xE4\xBD\xA0\xE5\xA5\xBD\r\n"
            "[00:09.01]Nine\r\n[00:10.50]Ten and a half\r\n[02:00:00.00]Two hours in\r\n");
}

}  // namespace
