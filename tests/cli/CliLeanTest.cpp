// brevanto-cli's own commands start without the decoder, the sound server's client, the cipher
// library or Qt; the others run in the engine program it starts.

#include <elf.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"

using testsupport::CliResult;
using testsupport::DataPath;
using testsupport::ReadAll;
using testsupport::RunCli;
using testsupport::ScratchDir;

namespace {

// The shared objects whose initialisers ran in a run of brevanto-cli, as the dynamic loader tells
// them: every one it loaded, whether linked or opened later, also in a program it then ran.
std::string LoadedLibraries(const std::vector<std::string>& args, CliResult& result) {
  const ScratchDir log;
  ::setenv("LD_DEBUG", "libs", 1);
  ::setenv("LD_DEBUG_OUTPUT", log.Path("ld").c_str(), 1);
  result = RunCli(args);
  ::unsetenv("LD_DEBUG");
  ::unsetenv("LD_DEBUG_OUTPUT");
  std::string loaded;
  for (const std::string& name : log.Names()) {
    const auto bytes = ReadAll(log.Path(name));
    const std::string text(bytes.begin(), bytes.end());
    for (std::size_t at = text.find("calling init: "); at != std::string::npos;
         at = text.find("calling init: ", at + 1))
      loaded += text.substr(at + 14, text.find('\n', at) - at - 14) + "\n";
  }
  return loaded;
}

// True when the program at Path names no interpreter (no PT_INTERP segment): linked statically, it
// starts with nothing loaded but itself.
bool StartsWithoutLoader(const std::string& Path) {
  std::ifstream elf(Path, std::ios::binary);
  Elf64_Ehdr header{};
  if (!elf.read(reinterpret_cast<char*>(&header), sizeof header) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
    return false;
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    const std::uint64_t at = header.e_phoff + static_cast<std::uint64_t>(i) * header.e_phentsize;
    elf.seekg(static_cast<std::streamoff>(at));
    if (!elf.read(reinterpret_cast<char*>(&segment), sizeof segment)) return false;
    if (segment.p_type == PT_INTERP) return false;
  }
  return true;
}

const char* const kHeavy[] = {"Qt6", "libpulse", "libmpg123", "libcrypto", "libopenmpt", "libX11", "libssl"};

TEST(CliLean, CutFramesSplitLrcAndInfoLoadNoHeavyLibrary) {
  ScratchDir dir;
  const std::string src = DataPath("mpeg1_l3_mono_44k_10s.mp3");
  // Sentences from the LRC file beside the source need no scan.
  testsupport::CopyFixture("mpeg1_l3_mono_44k_10s.mp3", dir.Path("song.mp3"));
  testsupport::WriteText(dir / "song.lrc", "[00:01.00]one\n[00:04.00]two\n");
  const std::vector<std::vector<std::string>> runs = {
      {"--version"},
      {"split", "--sentences", "--out", dir.Path("sentences"), dir.Path("song.mp3")},
      {"cut", "--start-ms", "1000", "--length-ms", "2000", src, dir.Path("cut.mp3")},
      {"frames", src},
      {"split", src, dir.Path("pieces"), "--every-ms", "3000"},
      {"lrc", DataPath("lyrics_crlf_gbk.lrc")},
      {"info", src},  // a plain Layer III file: its frame headers tell
  };
  const bool alone = StartsWithoutLoader(BREVANTO_CLI);
  for (const auto& args : runs) {
    CliResult r;
    const std::string loaded = LoadedLibraries(args, r);
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    // The loader tells of a dynamic program's C library; a static one it never sees, but it still
    // sees the engine program and what that loads, had the command been handed on.
    if (!alone) {
      EXPECT_NE(loaded.find("libc.so"), std::string::npos) << args[0] << ": the loader told nothing";
    }
    for (const char* heavy : kHeavy)
      EXPECT_EQ(loaded.find(heavy), std::string::npos) << args[0] << ":\n" << loaded;
  }
  // The same look sees them where a command needs them, also info of a file that only the
  // decoder can measure.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"levels", src},
        std::vector<std::string>{"info", DataPath("mpeg1_l2_stereo.mp2")}}) {
    CliResult r;
    const std::string loaded = LoadedLibraries(args, r);
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    EXPECT_NE(loaded.find("libmpg123"), std::string::npos) << args[0] << ":\n" << loaded;
    EXPECT_NE(loaded.find("Qt6Core"), std::string::npos) << args[0] << ":\n" << loaded;
  }
}

// Without the engine beside it, brevanto-cli still runs its own commands and says clearly that
// it cannot run the others.
TEST(CliLean, WithoutTheEngineItsOwnCommandsStillRun) {
  ScratchDir dir;
  const std::string alone = dir.Path("bin/brevanto-cli");
  std::filesystem::create_directories(dir.Path("bin"));
  std::filesystem::copy_file(BREVANTO_CLI, alone);
  const auto run = [&](const std::string& args) {
    const std::string command =
        testsupport::ShellQuote(alone) + " " + args + " >" + dir.Path("out") + " 2>" + dir.Path("err");
    const int raw = std::system(command.c_str());
    const auto err = ReadAll(dir.Path("err"));
    return std::make_pair(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(err.begin(), err.end()));
  };
  EXPECT_EQ(run("--version").first, 0);
  const std::string src = testsupport::ShellQuote(DataPath("mpeg1_l3_mono_44k_10s.mp3"));
  EXPECT_EQ(run("cut --start-ms 0 --length-ms 1000 " + src + " " + dir.Path("p.mp3")).first, 0);
  EXPECT_EQ(run("info " + src).first, 0);
  const std::string layer2 = testsupport::ShellQuote(DataPath("mpeg1_l2_stereo.mp2"));
  for (const std::string& args :
       {"levels " + src, "info " + layer2, std::string("--help"), std::string("nosuch")}) {
    const auto [status, err] = run(args);
    EXPECT_EQ(status, 1) << args;
    EXPECT_EQ(err, "brevanto-cli: cannot run " + dir.Path("bin/../libexec/brevanto/brevanto-cli-engine") +
                       ": No such file or directory\n")
        << args;
  }
}

}  // namespace
