// brevanto-cli cut and frames, run as a separate program: output, exit status and that a failed
// cut leaves DEST as it was; and every command on files cut short or in free format.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "Mp3TestSupport.h"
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
      {{"cut", "--start-ms", "0", "--length-ms", "100000", DataPath("mpeg1_l3_freeformat.mp3"), dest},
       1,
       "free-format MP3 is not supported"},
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
  for (const Case& c :
       {Case{"-2147483648", "1000", 1}, Case{"-2147483649", "1000", 2}, Case{"0", "-2147483648", 1},
        Case{"0", "-2147483649", 2}, Case{"2147483647", "2147483647", 1}, Case{"2147483648", "1", 2},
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

std::size_t Hash(const std::string& path) {
  const auto bytes = ReadAll(path);
  return std::hash<std::string>{}(std::string(bytes.begin(), bytes.end()));
}

// What a careless script may ask of the cut. Each case runs in a folder of its own that holds the
// source song.mp3 (and what the case adds); afterwards the source is unchanged and the folder holds
// exactly the names listed.
TEST(CliCut, BadTargetsAndSourcesFailWithTheReasonAndLeaveNothingBehind) {
  const std::string song = DataPath("mpeg1_l3_mono_44k_10s.mp3");
  const std::string thp = "/sys/kernel/mm/transparent_hugepage/enabled";  // states 4096 bytes, yields fewer
  struct Case {
    const char* what;
    std::function<void(const ScratchDir&)> prepare;
    std::vector<std::string> args;  // after "cut --start-ms 0 --length-ms 2000"; "@" is the folder
    int status;
    std::string err;  // the message after "brevanto-cli cut: "; "@" is the folder
    std::vector<std::string> names;
  };
  const auto none = [](const ScratchDir&) {};
  const std::vector<Case> cases = {
      {"the source itself",
       none,
       {"@/song.mp3", "@/song.mp3"},
       1,
       "Cannot create file \"@/song.mp3\". It is the file being read",
       {"song.mp3"}},
      {"the source under another name",
       [](const ScratchDir& d) {
         std::filesystem::create_hard_link(d.Path("song.mp3"), d.Path("again.mp3"));
       },
       {"@/song.mp3", "@/again.mp3"},
       1,
       "Cannot create file \"@/again.mp3\". It is the file being read",
       {"again.mp3", "song.mp3"}},
      {"a link to the source",
       [](const ScratchDir& d) { std::filesystem::create_symlink("song.mp3", d.Path("link.mp3")); },
       {"@/song.mp3", "@/link.mp3"},
       1,
       "Cannot create file \"@/link.mp3\". It is the file being read",
       {"link.mp3", "song.mp3"}},
      {"a FIFO as target",
       [](const ScratchDir& d) { ::mkfifo(d.Path("fifo").c_str(), 0600); },
       {"@/song.mp3", "@/fifo"},
       1,
       "Cannot create file \"@/fifo\". Not a regular file",
       {"fifo", "song.mp3"}},
      {"a device as target",
       none,
       {"@/song.mp3", "/dev/null"},
       1,
       "Cannot create file \"/dev/null\". Not a regular file",
       {"song.mp3"}},
      {"a range without frames",
       [](const ScratchDir& d) {
         WriteAll(d.Path("dest.mp3"), {'o', 'l', 'd'});
       },
       {"--start-ms", "60000", "@/song.mp3", "@/dest.mp3"},
       1,
       "no audio frame starts in the range",
       {"dest.mp3", "song.mp3"}},
      {"a text file as source",
       [](const ScratchDir& d) { WriteAll(d.Path("notes.txt"), std::vector<std::uint8_t>(5000, 'x')); },
       {"@/notes.txt", "@/dest.mp3"},
       1,
       "no audio frame starts in the range",
       {"notes.txt", "song.mp3"}},
      {"/dev/zero as source",
       none,
       {"/dev/zero", "@/dest.mp3"},
       1,
       "Cannot open file \"/dev/zero\". Not a regular file",
       {"song.mp3"}},
      {"a FIFO as source",
       [](const ScratchDir& d) { ::mkfifo(d.Path("fifo").c_str(), 0600); },
       {"@/fifo", "@/dest.mp3"},
       1,
       "Cannot open file \"@/fifo\". Not a regular file",
       {"fifo", "song.mp3"}},
      {"a source that yields less than its size",
       none,
       {thp, "@/dest.mp3"},
       1,
       "Stream read error: " + thp + ": The file ended before its size",
       {"song.mp3"}},
      {"a free-format source",
       [](const ScratchDir& d) {
         std::filesystem::copy_file(DataPath("mpeg1_l3_freeformat.mp3"), d.Path("free.mp3"));
       },
       {"--length-ms", "100000", "@/free.mp3", "@/dest.mp3"},
       1,
       "free-format MP3 is not supported",
       {"free.mp3", "song.mp3"}},
      {"a piece too large for the file size limit",
       none,
       {"--length-ms", "100000", "@/song.mp3", "@/dest.mp3"},
       1,
       "Stream write error: @/dest.mp3: File too large",
       {"song.mp3"}},
  };
  for (const Case& c : cases) {
    if (c.args[0] == thp && !std::filesystem::exists(thp)) continue;
    ScratchDir dir;
    const auto here = [&](std::string text) {
      for (std::size_t at; (at = text.find('@')) != std::string::npos;)
        text.replace(at, 1, dir.Dir().string());
      return text;
    };
    std::filesystem::copy_file(song, dir.Path("song.mp3"));
    c.prepare(dir);
    std::vector<std::string> args = {"cut", "--start-ms", "0", "--length-ms", "2000"};
    for (const std::string& a : c.args) args.push_back(here(a));
    const std::size_t before = Hash(dir.Path("song.mp3"));
    const bool limited = std::string(c.what).find("size limit") != std::string::npos;
    const auto r = RunCli(args, {limited ? "ulimit -f 8;" : "", ""});  // 8 blocks of 512 bytes
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_EQ(r.err, "brevanto-cli cut: " + here(c.err) + "\n") << c.what;
    EXPECT_EQ(Hash(dir.Path("song.mp3")), before) << c.what;
    EXPECT_EQ(dir.Names(), c.names) << c.what;
  }
  EXPECT_EQ(ReadAll(DataPath("mpeg1_l3_mono_44k_10s.mp3")), ReadAll(song));
}

// A piece written over a link replaces the file the link points to, which keeps its mode; the
// link stays a link.
TEST(CliCut, ATargetLinkIsFollowedAndAnExistingPieceKeepsItsMode) {
  ScratchDir dir;
  const std::string song = DataPath("mpeg1_l3_mono_44k_10s.mp3");
  std::filesystem::create_directory(dir.Path("pieces"));
  WriteAll(dir.Path("pieces/p.mp3"), {'o', 'l', 'd'});
  ::chmod(dir.Path("pieces/p.mp3").c_str(), 0640);
  std::filesystem::create_symlink("pieces/p.mp3", dir.Path("link.mp3"));
  const auto r = RunCli({"cut", "--start-ms", "5000", "--length-ms", "1000", song, dir.Path("link.mp3")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("link.mp3")));
  EXPECT_EQ(ReadAll(dir.Path("pieces/p.mp3")).size(), 3971u);
  struct stat st {};
  ASSERT_EQ(::stat(dir.Path("pieces/p.mp3").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"link.mp3", "pieces"}));
  EXPECT_EQ(ScratchDir::NamesIn(dir.Path("pieces")), std::vector<std::string>{"p.mp3"});
}

// Standard output as a target: a file it goes to is written as a link's target is, while a pipe
// or a terminal is no regular file and is told so.
TEST(CliCut, StandardOutputIsWrittenWhenItIsAFileAndRefusedOtherwise) {
  ScratchDir dir;
  const std::string song = DataPath("mpeg1_l3_mono_44k_10s.mp3");
  const std::string cut = std::string(BREVANTO_CLI) + " cut --start-ms 5000 --length-ms 1000 " +
                          testsupport::ShellQuote(song) + " /dev/stdout";
  struct Case {
    std::string command;  // run by the shell
    std::string err;
    std::size_t bytes;  // in the file standard output went to
  };
  const std::vector<Case> cases = {
      {cut + " >" + testsupport::ShellQuote(dir.Path("piece.mp3")), "", 3971},
      {cut + " | cat >" + testsupport::ShellQuote(dir.Path("piece.mp3")),
       "brevanto-cli cut: Cannot create file \"/dev/stdout\". Not a regular file\n", 0},
  };
  for (const Case& c : cases) {
    const auto r = RunCli({"-c", c.command}, {"", "", "/bin/sh"});
    EXPECT_EQ(r.err, c.err) << c.command;
    EXPECT_EQ(ReadAll(dir.Path("piece.mp3")).size(), c.bytes) << c.command;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"piece.mp3"});
  }
}

// Whether the process has a file open in Folder: the cut's temporary file, named or not.
bool HasFileOpenIn(pid_t Pid, const std::string& Folder) {
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(Pid) + "/fd", ec)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (!ec && target.rfind(Folder + "/", 0) == 0) return true;
  }
  return false;
}

// A cut that SIGINT or SIGTERM interrupts while it writes ends as the signal asks, leaves no
// temporary file and keeps the earlier piece. The cut is stopped once its piece file is open, so
// that the signal surely comes while it writes.
TEST(CliCut, AnInterruptedCutLeavesNoTemporaryFile) {
  ScratchDir dir;
  const auto one = ReadAll(DataPath("mpeg1_l3_stereo_44k_noinfo.mp3"));
  std::vector<std::uint8_t> bytes;
  while (bytes.size() < (64u << 20)) bytes.insert(bytes.end(), one.begin(), one.end());
  WriteAll(dir.Path("song.mp3"), bytes);
  std::filesystem::create_directory(dir.Path("pieces"));
  const std::string piece = dir.Path("pieces/p.mp3");
  const std::vector<std::uint8_t> earlier = {'o', 'l', 'd'};
  const std::string source = dir.Path("song.mp3");
  for (const int signal : {SIGINT, SIGTERM}) {
    WriteAll(piece, earlier);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(BREVANTO_CLI, BREVANTO_CLI, "cut", "--start-ms", "0", "--length-ms", "2147483647",
              source.c_str(), piece.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto t0 = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::steady_clock::now() - t0; };
    int status = 0;
    bool exited = false, caught = false;
    while (!exited && !caught && elapsed() < std::chrono::seconds(30)) {
      caught = HasFileOpenIn(pid, dir.Path("pieces"));
      exited = !caught && ::waitpid(pid, &status, WNOHANG) == pid;
    }
    if (caught) {
      ::kill(pid, SIGSTOP);
      ::kill(pid, signal);
      ::kill(pid, SIGCONT);
      while (!exited && elapsed() < std::chrono::seconds(30)) {
        exited = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    if (!exited) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "the cut did not end within 30 s";
    }
    if (!caught) {
      ADD_FAILURE() << "the cut ended before its piece file was seen open; status " << status;
      continue;
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << ": status " << status;
    EXPECT_EQ(ReadAll(piece), earlier) << signal;
    EXPECT_EQ(ScratchDir::NamesIn(dir.Path("pieces")), std::vector<std::string>{"p.mp3"}) << signal;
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

// A file cut off inside its last frame, as a broken download is, reads as decoders read it: the
// short tail is other bytes, the cut to the end and the split take the whole frames, and info
// counts those.
TEST(CliCutShortFile, EveryCommandTakesTheWholeFrames) {
  ScratchDir dir;
  const std::string src = DataPath("mpeg1_l3_truncated.mp3");
  const auto bytes = ReadAll(src);
  const std::vector<std::uint8_t> whole(bytes.begin(), bytes.begin() + 4179);  // 20 frames

  const auto cut = RunCli({"cut", "--start-ms", "0", "--length-ms", "100000", src, dir.Path("all.mp3")});
  EXPECT_EQ(cut.status, 0) << cut.err;
  EXPECT_EQ(ReadAll(dir.Path("all.mp3")), whole);

  const auto frames = RunCli({"frames", src});
  EXPECT_EQ(frames.status, 0) << frames.err;
  EXPECT_EQ(std::count(frames.out.begin(), frames.out.end(), '\n'), 21);
  EXPECT_EQ(frames.out.substr(frames.out.rfind('\n', frames.out.size() - 2) + 1),
            "4179\tskip\t109\t0.000\t522.449\n");

  const auto split = RunCli({"split", src, dir.Path("out"), "--every-ms", "100"});
  EXPECT_EQ(split.status, 0) << split.err;
  EXPECT_EQ(split.err, "");
  std::vector<std::uint8_t> joined;
  for (const std::string& name : ScratchDir::NamesIn(dir.Path("out"))) {
    const auto piece = ReadAll(dir.Path("out/" + name));
    joined.insert(joined.end(), piece.begin(), piece.end());
  }
  EXPECT_EQ(ScratchDir::NamesIn(dir.Path("out")).size(), 5u);
  EXPECT_EQ(joined, whole);

  const auto info = RunCli({"info", src});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("length_bytes=92160\nlength_ms=522\n"), std::string::npos)
      << info.out;  // 20 x 1152
}

// A free-format file (bitrate index 0: no frame's length in its header) is refused by every
// command that walks its frames, with nothing written; also behind an ID3v2 tag and stray bytes.
TEST(CliFreeFormat, IsRefusedWithNothingWritten) {
  ScratchDir dir;
  const auto free = ReadAll(DataPath("mpeg1_l3_freeformat.mp3"));
  std::vector<std::uint8_t> tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
  tagged.resize(tagged.size() + 20, 0);
  tagged.insert(tagged.end(), {'x', 0xFF, 0x00});
  tagged.insert(tagged.end(), free.begin(), free.end());
  WriteAll(dir.Path("tagged.mp3"), tagged);
  for (const std::string& src : {DataPath("mpeg1_l3_freeformat.mp3"), dir.Path("tagged.mp3")}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"cut", "--start-ms", "0", "--length-ms", "100000", src, dir.Path("p.mp3")},
          std::vector<std::string>{"split", src, dir.Path("out"), "--every-ms", "100"},
          std::vector<std::string>{"frames", src}}) {
      const auto r = RunCli(args);
      EXPECT_EQ(r.status, 1) << args[0] << " " << src;
      EXPECT_EQ(r.out, "") << args[0];
      EXPECT_EQ(r.err, "brevanto-cli " + args[0] + ": free-format MP3 is not supported\n") << args[0];
      EXPECT_EQ(dir.Names(), std::vector<std::string>{"tagged.mp3"}) << args[0];
    }
  }
}

}  // namespace
