// brevanto-cli's own command line: help, version, unknown commands and the exit statuses that
// every command shares.

#include <gtest/gtest.h>

#include <algorithm>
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

// A wrong command line exits 2 with the help on standard error and nothing on standard output.
TEST(Cli, NoOrAnUnknownCommandExitsTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* errStart;
  };
  const Case cases[] = {
      {{}, "Usage: brevanto-cli COMMAND"},
      {{"nosuch"}, "brevanto-cli: unknown command 'nosuch'\n\nUsage: brevanto-cli COMMAND"},
      {{"--bogus", "x"}, "brevanto-cli: unknown command '--bogus'\n"},
      {{"CUT"}, "brevanto-cli: unknown command 'CUT'\n"},  // names are case-sensitive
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

}  // namespace
