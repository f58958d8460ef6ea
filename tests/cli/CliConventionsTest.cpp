// The companion's command-line conventions, the same through brevanto-cli and the engine program
// it runs: every command's --help and help COMMAND, --option=VALUE beside --option VALUE, and the
// one line an unknown command gets.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"

using testsupport::CliOptions;
using testsupport::CliResult;
using testsupport::DataPath;
using testsupport::ScratchDir;

namespace {

// Each test loops over both paths with the same expectations, and failure messages carry the path
// so that it is clear which program differed.
const char* const kPrograms[] = {BREVANTO_CLI, BREVANTO_CLI_ENGINE};

// A non-empty `in` is a directory to change into first. The `&&` keeps the program from running at
// all if that `cd` fails, so a run meant for a scratch folder cannot write elsewhere.
CliResult RunWith(const std::string& program, const std::vector<std::string>& args,
                  const std::string& in = "") {
  CliOptions options;
  options.program = program;
  if (!in.empty()) options.before = "cd " + testsupport::ShellQuote(in) + " &&";
  return testsupport::RunCli(args, options);
}

struct Listed {
  std::string name, usage, summary;
};

// The commands the full help lists, each with its usage and summary line.
std::vector<Listed> ListedCommands() {
  // No program is named here, so the list comes from RunCli's default one; the tests then hold
  // both programs to it.
  const CliResult help = testsupport::RunCli({"--help"});
  std::vector<Listed> listed;
  // The leading newline and two spaces tie a match to the start of an indented entry, so
  // "brevanto-cli" inside a sentence or after "Usage: " is passed over.
  const std::string marker = "\n  brevanto-cli ";
  // The search resumes one character past the last match, not past the summary, so the newline
  // that ends a summary is still there to begin the next entry's marker.
  for (std::size_t at = help.out.find(marker); at != std::string::npos; at = help.out.find(marker, at + 1)) {
    const std::size_t usageFrom = at + marker.size();
    const std::size_t usageEnd = help.out.find('\n', usageFrom);
    // Steps over the newline (1) and the summary's indent (6). This relies on each usage line
    // being followed directly by its summary; if the help's indent changes, this number must
    // change with it.
    const std::size_t summaryFrom = usageEnd + 1 + 6;  // "      "
    const std::string usage = help.out.substr(usageFrom, usageEnd - usageFrom);
    // The name is the usage up to its first space, so "info FILE" would give "info". A usage
    // without a space is taken whole, since substr accepts npos as a length.
    listed.push_back({usage.substr(0, usage.find(' ')), usage,
                      help.out.substr(summaryFrom, help.out.find('\n', summaryFrom) - summaryFrom)});
  }
  return listed;
}

TEST(CliConventions, EveryCommandTellsItsOwnUsageOnStandardOutput) {
  const std::vector<Listed> listed = ListedCommands();
  std::vector<std::string> names;
  for (const Listed& c : listed) names.push_back(c.name);
  // Without this check, a change in the help's layout that left the list empty would let the loops
  // below pass without running anything.
  for (const char* expected : {"cut", "frames", "split", "lrc", "info", "levels", "waveform", "encipher"})
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;

  const ScratchDir dir;
  for (const char* program : kPrograms) {
    for (const Listed& c : listed) {
      // Both programs must call themselves brevanto-cli here, whichever of the two paths was run.
      const std::string expected = "Usage: brevanto-cli " + c.usage + "\n" + c.summary + "\n";
      const std::vector<std::vector<std::string>> asks = {
          {c.name, "--help"},
          {c.name, "-h"},
          {"help", c.name},
          {"--help", c.name},
          // Wherever an option may stand, whatever else is on the line: nothing is run.
          {c.name, "--start-ms", "5", dir.Path("nosuch.mp3"), "--help", dir.Path("out")},
      };
      for (const auto& args : asks) {
        const CliResult r = RunWith(program, args);
        EXPECT_EQ(r.status, 0) << program << " " << args[0] << " " << args[1];
        EXPECT_EQ(r.err, "") << program << " " << args[0] << " " << args[1];
        EXPECT_EQ(r.out, expected) << program << " " << args[0] << " " << args[1];
      }
    }
  }
  // The last form above names an output path in this folder, so a cut that ran in spite of --help
  // could leave something behind here.
  EXPECT_TRUE(std::filesystem::is_empty(dir.Dir()));
}

// What comes after "--" is an operand, and an option's value is never taken for --help.
TEST(CliConventions, HelpAsAnOperandOrAValueIsNotAskingForHelp) {
  const std::string song = DataPath("mpeg1_l3_mono_44k_10s.mp3");
  for (const char* program : kPrograms) {
    const ScratchDir dir;
    // The output operand is the relative name "--help", so the run has to start inside the scratch
    // folder for the file to land there.
    const CliResult operand = RunWith(
        program, {"cut", "--start-ms", "0", "--length-ms", "1000", "--", song, "--help"}, dir.Dir().string());
    EXPECT_EQ(operand.status, 0) << program << ": " << operand.err;
    EXPECT_EQ(operand.out, "") << program;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"--help"}) << program;

    const CliResult key = RunWith(program, {"encipher", "--key", "--help", "text"});
    EXPECT_EQ(key.status, 0) << program << ": " << key.err;
    // The joined form leaves no doubt that "--help" is the key, so its output is the reference.
    // Had the spaced form been read as a request for help, it would also exit 0, and only the
    // output would tell.
    EXPECT_EQ(key.out, testsupport::RunCli({"encipher", "--key=--help", "text"}).out) << program;
  }
}

// Each case given both ways; OUT stands for a file or folder of the run's own.
struct FormCase {
  // Needs at least two entries, because the failure message reads the first two.
  std::vector<std::string> joined;
  std::vector<std::string> spaced;
};

// Takes the arguments by copy, so the case table keeps its OUT for the next run. Only an argument
// that is exactly "OUT" is replaced, not one that merely contains it.
std::vector<std::string> WithOut(std::vector<std::string> args, const std::string& out) {
  for (std::string& a : args)
    if (a == "OUT") a = out;
  return args;
}

// The bytes a run left at OUT: a file's, or each file's name and bytes in a folder.
std::string Left(const std::string& path) {
  // Stays empty when nothing exists at the path, so cases without OUT compare equal here and rest
  // on status and output alone.
  std::string left;
  if (std::filesystem::is_directory(path)) {
    for (const std::string& name : ScratchDir::NamesIn(path)) {
      const auto bytes = testsupport::ReadAll(path + "/" + name);
      left += name + ":" + std::string(bytes.begin(), bytes.end()) + "\n";
    }
  } else if (std::filesystem::exists(path)) {
    const auto bytes = testsupport::ReadAll(path);
    left.assign(bytes.begin(), bytes.end());
  }
  return left;
}

// No results are written out here: the spaced form's run is the reference, and the joined form
// must match it in status, both streams and files left.
TEST(CliConventions, EveryOptionTakesItsValueAfterAnEqualsSignToo) {
  const std::string song = DataPath("mpeg1_l3_mono_44k_10s.mp3");
  const std::string lrc = DataPath("lyrics_crlf_gbk.lrc");
  const std::string key = "k7Vq2mRx9LpT4wZc";
  const std::string hex = "0400000000000000BD2AEC20C1C73AD9AFC5C89D0A4E0B9B";
  // Options stand before and after the operands on purpose. "a=b" is an operand despite its equals
  // sign, and --extract takes two values, of which only the first is joined: "--extract=6000
  // 62030".
  const FormCase cases[] = {
      {{"cut", "--start-ms=1000", "--length-ms=2000", song, "OUT"},
       {"cut", "--start-ms", "1000", "--length-ms", "2000", song, "OUT"}},
      {{"cut", "--length-ms=+500", "--start-ms", "0", song, "OUT"},
       {"cut", "--length-ms", "+500", "--start-ms", "0", song, "OUT"}},
      {{"split", song, "OUT", "--every-ms=3000"}, {"split", song, "OUT", "--every-ms", "3000"}},
      {{"split", "--at-ms=1000,5000", song, "OUT"}, {"split", "--at-ms", "1000,5000", song, "OUT"}},
      {{"split", song, "OUT", "--lrc=" + lrc}, {"split", song, "OUT", "--lrc", lrc}},
      {{"lrc", "--layout=2", lrc}, {"lrc", "--layout", "2", lrc}},
      {{"lrc", "--extract=6000", "62030", lrc}, {"lrc", "--extract", "6000", "62030", lrc}},
      {{"encipher", "--key=" + key, "--key-size=1", "a=b"},
       {"encipher", "--key", key, "--key-size", "1", "a=b"}},
      {{"decrypt", "--key=" + key, hex}, {"decrypt", "--key", key, hex}},
      {{"export", "--start-ms=0", "--end-ms=500", song, "OUT"},
       {"export", "--start-ms", "0", "--end-ms", "500", song, "OUT"}},
      {{"waveform", "--columns", "--width=40", song}, {"waveform", "--columns", "--width", "40", song}},
      {{"waveform", "--width=40", "--height=30", song, "OUT"},
       {"waveform", "--width", "40", "--height", "30", song, "OUT"}},
      // Wrong values are told the same way, and an empty value is a value.
      {{"cut", "--start-ms=x", "--length-ms=1", song, "OUT"},
       {"cut", "--start-ms", "x", "--length-ms", "1", song, "OUT"}},
      {{"lrc", "--layout=", lrc}, {"lrc", "--layout", "", lrc}},
      {{"split", song, "OUT", "--every-ms="}, {"split", song, "OUT", "--every-ms", ""}},
  };
  const ScratchDir dir;
  int run = 0;
  for (const FormCase& c : cases) {
    // The counter gives each run a path of its own in the shared folder: the first case uses 0 for
    // the spaced run and 1 and 2 for the joined ones, and the second starts at 3.
    const std::string spacedOut = dir.Path(std::to_string(run++));
    const CliResult spaced = testsupport::RunCli(WithOut(c.spaced, spacedOut));
    for (const char* program : kPrograms) {
      const std::string joinedOut = dir.Path(std::to_string(run++));
      const CliResult joined = RunWith(program, WithOut(c.joined, joinedOut));
      const std::string shown = std::string(program) + " " + c.joined[0] + " " + c.joined[1];
      EXPECT_EQ(joined.status, spaced.status) << shown << ": " << joined.err;
      EXPECT_EQ(joined.out, spaced.out) << shown;
      // The two runs were given different OUT paths, so this also requires that messages do not
      // name the output path.
      EXPECT_EQ(joined.err, spaced.err) << shown;
      EXPECT_EQ(Left(joinedOut), Left(spacedOut)) << shown;
    }
  }
}

// The one line and the pointer to --help, nothing on standard output, exit 2.
TEST(CliConventions, AnUnknownCommandGetsOneLine) {
  // Each pair holds the arguments and the name the message must quote. For "help nosuch" that is
  // the operand, not "help", and a trailing --help does not rescue an unknown name.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"nosuch"}, "nosuch"},
      {{"--bogus", "x"}, "--bogus"},
      {{"CUT"}, "CUT"},  // names are case-sensitive
      {{"help", "nosuch"}, "nosuch"},
      {{"nosuch", "--help"}, "nosuch"},
  };
  for (const char* program : kPrograms) {
    for (const auto& [args, name] : cases) {
      const CliResult r = RunWith(program, args);
      EXPECT_EQ(r.status, 2) << program << " " << args[0];
      EXPECT_EQ(r.out, "") << program << " " << args[0];
      EXPECT_EQ(r.err, "brevanto-cli: unknown command '" + name + "'; see 'brevanto-cli --help'\n")
          << program << " " << args[0];
    }
  }
}

// A file name or argument holding control characters (an escape sequence that would recolour or
// retitle the terminal) is told with them escaped as `ls -b` does, in both programs.
TEST(CliConventions, ControlCharactersInToldTextsAreEscaped) {
  const std::string red = "\033[31mred\tx";
  // The doubled backslashes make this the visible text: the single escape byte in `red` becomes
  // the four characters \033, and the tab becomes \t.
  const std::string told = "\\033[31mred\\tx";
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // The text arrives in turn as part of an input path, as an option's value and as a command name.
  // A file that cannot be read exits 1, while a command line that is wrong in itself exits 2.
  const Case cases[] = {
      {{"cut", "--start-ms", "0", "--length-ms", "10", "/nonexistent/" + red + ".mp3", "/tmp/o.mp3"}, 1},
      {{"cut", "--start-ms", red, "--length-ms", "10", "a.mp3", "b.mp3"}, 2},
      {{red}, 2},
  };
  for (const char* program : kPrograms) {
    for (const Case& c : cases) {
      const CliResult r = RunWith(program, c.args);
      EXPECT_EQ(r.status, c.status) << program << " " << r.err;
      EXPECT_NE(r.err.find(told), std::string::npos) << program << " " << r.err;
      // Finding the escaped text is not enough, since a message could hold the raw bytes as well;
      // these two checks rule that out.
      EXPECT_EQ(r.err.find('\033'), std::string::npos) << program << " " << r.err;
      EXPECT_EQ(r.err.find('\t'), std::string::npos) << program << " " << r.err;
    }
  }
}

}  // namespace
