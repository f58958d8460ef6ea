// brevanto-cli's own command line: help, version, unknown commands and the exit statuses that
// every command shares.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"

using testsupport::CliResult;
using testsupport::RunCli;

namespace {

const char* const kCommands[] = {"cut", "decrypt", "encipher", "frames", "info", "levels", "lrc"};

TEST(Cli, HelpListsEveryCommandOnStandardOutput) {
  for (const char* help : {"--help", "-h", "help"}) {
    const CliResult r = RunCli({help});
    EXPECT_EQ(r.status, 0) << help;
    EXPECT_EQ(r.err, "") << help;
    EXPECT_EQ(r.out.rfind("Usage: brevanto-cli COMMAND [ARGS...]\n", 0), 0u) << r.out;
    for (const char* command : kCommands)
      EXPECT_NE(r.out.find("\n  brevanto-cli " + std::string(command) + " "), std::string::npos) << command;
  }
}

TEST(Cli, VersionIsTheProjectsVersion) {
  const CliResult r = RunCli({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "brevanto-cli " BREVANTO_VERSION "\n");
}

// A wrong command line exits 2 with the help or a pointer to it on standard error and nothing on
// standard output.
TEST(Cli, NoOrAnUnknownCommandExitsTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* errStart;
  };
  const Case cases[] = {
      {{}, "Usage: brevanto-cli COMMAND"},
      {{"nosuch"}, "brevanto-cli: unknown command 'nosuch'; see 'brevanto-cli --help'\n"},
      {{"--bogus", "x"}, "brevanto-cli: unknown command '--bogus'; "},
      {{"CUT"}, "brevanto-cli: unknown command 'CUT'; "},  // names are case-sensitive
  };
  for (const Case& c : cases) {
    const CliResult r = RunCli(c.args);
    const std::string shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << shown << ": " << r.err;
  }
}

// A command's failure exits 1 with one line on standard error, its own line breaks made blanks;
// its wrong command line exits 2 with its usage.
TEST(Cli, CommandFailuresExitOneOnOneLineAndUsageErrorsTwo) {
  const CliResult failed = RunCli({"frames", "/nonexistent/brevanto\nsong.mp3"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err,
            "brevanto-cli frames: Cannot open file \"/nonexistent/brevanto song.mp3\". "
            "No such file or directory\n");

  const CliResult usage = RunCli({"frames"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.err, "brevanto-cli frames: expected SRC\nUsage: brevanto-cli frames SRC\n");
}

// Output that cannot be written is a failure of every command, with the reason.
TEST(Cli, EveryCommandFailsWhenItsOutputCannotBeWritten) {
  const std::string song = testsupport::DataPath("mpeg1_l3_mono_44k_10s.mp3");
  const std::string lrc = testsupport::DataPath("lyrics_crlf_gbk.lrc");
  const std::vector<std::vector<std::string>> runs = {
      {"--help"},
      {"--version"},
      {"info", song},
      {"levels", song},
      {"frames", song},
      {"lrc", lrc},
      {"encipher", "--key", "k7Vq2mRx9LpT4wZc", "text"},
      {"decrypt", "--key", "k7Vq2mRx9LpT4wZc", "0400000000000000BD2AEC20C1C73AD9AFC5C89D0A4E0B9B"},
  };
  for (const auto& args : runs) {
    const CliResult ok = RunCli(args);
    EXPECT_EQ(ok.status, 0) << args[0] << ": " << ok.err;
    const CliResult full = RunCli(args, {"", "/dev/full"});
    const std::string prefix = args[0][0] == '-' ? "brevanto-cli" : "brevanto-cli " + args[0];
    EXPECT_EQ(full.status, 1) << args[0];
    EXPECT_EQ(full.err, prefix + ": Stream write error: standard output: No space left on device\n")
        << args[0];
  }
}

// Inputs read whole are regular files: anything else is refused at once, never read for ever.
TEST(Cli, InputsReadWholeMustBeRegularFiles) {
  testsupport::ScratchDir dir;
  ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  for (const char* command : {"info", "levels", "lrc"}) {
    for (const std::string& input : {std::string("/dev/zero"), dir.Path("fifo"), dir.Dir().string()}) {
      const CliResult r = RunCli({command, input});
      EXPECT_EQ(r.status, 1) << command << " " << input;
      const std::string reason = input == dir.Dir().string() ? "Is a directory" : "Not a regular file";
      EXPECT_EQ(r.err, std::string("brevanto-cli ") + command + ": Cannot open file \"" + input + "\". " +
                           reason + "\n");
    }
  }
}

// The shortest inputs there are, for the sanitizer run above all: every command that reads a
// file whole gives its neutral result or its one-line failure, and nothing else.
TEST(Cli, EmptyAndOneByteFilesGiveTheirNeutralResultOrFailure) {
  testsupport::ScratchDir dir;
  for (const std::vector<std::uint8_t>& bytes :
       {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{0xFF}}) {
    const std::string src = dir.Path("short.mp3");
    testsupport::WriteAll(src, bytes);
    struct Case {
      std::vector<std::string> args;
      int status;
      std::string out, err;
    };
    const Case cases[] = {
        {{"scan", src}, 0, "", ""},
        {{"frames", src}, 0, "", ""},
        {{"info", src}, 1, "", "brevanto-cli info: cannot decode " + src + "\n"},
        {{"levels", src}, 1, "", "brevanto-cli levels: cannot decode " + src + "\n"},
        {{"cut", "--start-ms", "0", "--length-ms", "1000", src, dir.Path("piece.mp3")},
         1,
         "",
         "brevanto-cli cut: no audio frame starts in the range\n"},
        {{"waveform", "--columns", "--width", "3", src}, 0, "0\n0\t0\n", ""},
    };
    for (const Case& c : cases) {
      const CliResult r = RunCli(c.args);
      EXPECT_EQ(r.status, c.status) << c.args[0] << " of " << bytes.size() << " bytes";
      EXPECT_EQ(r.out, c.out) << c.args[0] << " of " << bytes.size() << " bytes";
      EXPECT_EQ(r.err, c.err) << c.args[0] << " of " << bytes.size() << " bytes";
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path("piece.mp3")));
  }
}

// A file larger than the memory there is (a sparse one here) is refused before anything is read,
// with its size and the memory available, not with a bare allocation failure, by the commands that
// load it (export reads its source in pieces and needs no such room).
TEST(Cli, AFileTooLargeForMemoryIsRefusedBeforeTheLoad) {
  testsupport::ScratchDir dir;
  const std::string huge = dir.Path("huge.mp3");
  testsupport::WriteAll(huge, {});
  if (::truncate(huge.c_str(), std::int64_t{1} << 40) != 0) GTEST_SKIP() << "no sparse file of 1 TiB here";
  const std::string told = huge + ": too large to load (1048576 MB; ";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"info", huge},
                                             {"levels", huge},
                                             {"scan", huge},
                                             {"waveform", "--width", "3", huge, dir.Path("o.png")},
                                             {"waveform", "--columns", "--width", "3", huge}}) {
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err.rfind("brevanto-cli " + args[0] + ": " + told, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" MB of memory available)\n"), std::string::npos) << r.err;
  }
}

}  // namespace
