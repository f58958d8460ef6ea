// brevanto-cli lrc: exit status and the exact bytes it prints.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "LRCHandle.h"

namespace {

const std::string kFixture = TEST_DATA_DIR "/lyrics_crlf_gbk.lrc";

struct CliResult {
  int exitCode = -1;
  std::string out;
};

std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

CliResult RunCli(const std::vector<std::string>& args) {
  std::string command = Quote(BREVANTO_CLI);
  for (const auto& a : args) command += " " + Quote(a);
  command += " 2>/dev/null";
  CliResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  const int status = ::pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TLyricHandle LoadFixture() {
  std::ifstream in(kFixture, std::ios::binary);
  TLyricHandle store;
  store.LoadFromStream(in);
  return store;
}

TEST(LrcCliTest, DefaultLayoutIsGroupedByteForByte) {
  const CliResult r = RunCli({"lrc", kFixture});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "[Ti:\xB2\xE2\xCA\xD4]\r\n[Ar:Brevanto]\r\n[Offset:-300]\r\n"
            "[01.00][10.00]\xC4\xE3\xBA\xC3\r\n[05.50]second line\r\n[01:02.03]\r\n[01:02:03.00]an hour in\r\n");
}

TEST(LrcCliTest, EveryLayoutMatchesTheLibrary) {
  const TLyricHandle store = LoadFixture();
  for (int layout : {0, 1, 2, 3, 7}) {
    const CliResult r = RunCli({"lrc", "--layout", std::to_string(layout), kFixture});
    EXPECT_EQ(r.exitCode, 0) << layout;
    EXPECT_EQ(r.out, store.BuildText(layout)) << layout;
  }
}

TEST(LrcCliTest, ItemsAreTabSeparatedWithLfEnds) {
  const CliResult r = RunCli({"lrc", "--items", kFixture});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "1000\t5499\t0\t01.00\t\xC4\xE3\xBA\xC3\n"
            "5500\t9999\t0\t05.50\tsecond line\n"
            "10000\t62029\t0\t10.00\t\xC4\xE3\xBA\xC3\n"
            "62030\t3722999\t0\t01:02.03\t\n"
            "3723000\t2147483646\t0\t01:02:03.00\tan hour in\n");
}

TEST(LrcCliTest, ExtractUsesTheFilesOwnHeader) {
  const CliResult r = RunCli({"lrc", "--extract", "6000", "62030", kFixture});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "[Ti:\xB2\xE2\xCA\xD4]\r\n[Ar:Brevanto]\r\n[Offset:-300]\r\n"
            "[00:00.00]second line\r\n[00:04.00]\xC4\xE3\xBA\xC3\r\n");
}

TEST(LrcCliTest, ExtractOfEmptyRangePrintsNothing) {
  const CliResult r = RunCli({"lrc", "--extract", "-5000", "-1000", kFixture});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
}

struct UsageCase {
  std::vector<std::string> args;
};

class LrcCliUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(LrcCliUsageTest, WrongCommandLineExitsWithTwo) {
  std::vector<std::string> args = {"lrc"};
  for (const auto& a : GetParam().args) args.push_back(a == "FIXTURE" ? kFixture : a);
  const CliResult r = RunCli(args);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Args, LrcCliUsageTest,
    ::testing::Values(UsageCase{{}}, UsageCase{{"--layout"}}, UsageCase{{"--layout", "x", "FIXTURE"}},
                      UsageCase{{"--layout", "1", "--items", "FIXTURE"}}, UsageCase{{"--extract", "1", "FIXTURE"}},
                      UsageCase{{"--extract", "1", "9999999999", "FIXTURE"}}, UsageCase{{"--bogus", "FIXTURE"}},
                      UsageCase{{"FIXTURE", "FIXTURE"}}));

TEST(LrcCliTest, MissingFileFailsWithOne) {
  const CliResult r = RunCli({"lrc", "/nonexistent/brevanto/song.lrc"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
}

}  // namespace
