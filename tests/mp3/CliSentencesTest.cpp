// brevanto-cli split --sentences and split of many files, run as separate programs: one piece
// per sentence (the lines of the LRC file beside the source, else the level scan's starts), named
// after the lines when asked, and a run over many files on several threads that writes what runs
// one file at a time write.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <sstream>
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

std::vector<std::uint8_t> CutOf(const std::string& src, std::int64_t startMs, std::int64_t lengthMs) {
  TFileStream source(src, TFileStream::fmOpenRead);
  TMemoryStream piece;
  RedAz3SegmentToStream(static_cast<std::int32_t>(lengthMs), static_cast<std::int32_t>(startMs), source,
                        piece);
  return piece.Bytes();
}

// The starts that `brevanto-cli scan` prints.
std::vector<std::int64_t> ScanStarts(const std::string& src) {
  const CliResult r = RunCli({"scan", src});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::int64_t> starts;
  std::istringstream lines(r.out);
  for (std::int64_t start = 0; lines >> start;) starts.push_back(start);
  return starts;
}

// Every file below Folder by its path there, with its bytes.
std::map<std::string, std::vector<std::uint8_t>> Tree(const std::filesystem::path& folder) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[std::filesystem::relative(entry.path(), folder).string()] = ReadAll(entry.path().string());
  return files;
}

// The pieces of a split into Folder, in name order, are the cuts from each start to the next.
void ExpectPiecesFrom(const std::string& src, const std::string& folder,
                      const std::vector<std::int64_t>& starts, const std::vector<std::string>& names,
                      const std::string& shown) {
  ASSERT_EQ(ScratchDir::NamesIn(folder), names) << shown;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::int64_t length = i + 1 < starts.size() ? starts[i + 1] - starts[i] : kToTheEnd;
    EXPECT_EQ(ReadAll(folder + "/" + names[i]), CutOf(src, starts[i], length)) << shown << " " << names[i];
  }
}

std::vector<std::string> Numbered(std::size_t count) {
  std::vector<std::string> names;
  for (std::size_t i = 1; i <= count; ++i)
    names.push_back(std::string(i < 10 ? "00" : "0") + std::to_string(i) + ".mp3");
  return names;
}

// Without an LRC file the pieces start where the scan's sentences start: five for five spoken
// sentences, three for three; --name-from-text has no text to add then.
TEST(CliSentences, WithoutLyricsThePiecesStartAtTheScansSentences) {
  for (const auto& [fixture, sentences] :
       {std::pair{"speech_five_sentences.mp3", 5u}, std::pair{"speech_long_pauses.mp3", 3u}}) {
    ScratchDir dir;
    const std::string src = dir.Path("speech.mp3");
    testsupport::CopyFixture(fixture, src);
    const std::vector<std::int64_t> starts = ScanStarts(src);
    ASSERT_EQ(starts.size(), sentences) << fixture;
    for (const bool named : {false, true}) {
      const std::string out = dir.Path(named ? "named" : "plain");
      std::vector<std::string> args = {"split", "--sentences", src, out};
      if (named) args.push_back("--name-from-text");
      const CliResult r = RunCli(args);
      EXPECT_EQ(r.status, 0) << fixture << ": " << r.err;
      EXPECT_EQ(r.err, "") << fixture;
      ExpectPiecesFrom(src, out, starts, Numbered(sentences), fixture);
    }
  }
}

// An LRC file beside the source gives one piece per line, its text in the piece's name made safe
// for a file name; the scan then plays no part (the speech has other sentence starts).
TEST(CliSentences, AnLrcFileBesideGivesOnePiecePerLineNamedAfterIt) {
  ScratchDir dir;
  const std::string src = dir.Path("song.mp3");
  testsupport::CopyFixture("speech_five_sentences.mp3", src);
  std::string hundredChars;
  for (int i = 0; i < 100; ++i) hundredChars += "你";  // 300 bytes
  struct Line {
    std::int64_t startMs;
    std::string text;
    std::string name;  // after the number
  };
  const std::vector<Line> lines = {
      {1000, "Hello / world", " Hello _ world"},
      {3000, "..hidden", " hidden"},
      {4500, "", ""},
      {7000, "tab\there", " tab_here"},
      {9000, hundredChars, " " + hundredChars.substr(0, 198)},  // 200 bytes would split a character
      {12500, "ascii " + std::string(250, 'x'), " ascii " + std::string(194, 'x')},
  };
  std::string lrc = "[ti:Title]\r\n";
  for (const Line& line : lines) {
    char tag[48];
    std::snprintf(tag, sizeof tag, "[00:%02lld.%02lld]", static_cast<long long>(line.startMs / 1000),
                  static_cast<long long>(line.startMs % 1000 / 10));
    lrc += tag + line.text + "\r\n";
  }
  testsupport::WriteText(dir / "song.lrc", lrc);
  std::vector<std::int64_t> starts;
  std::vector<std::string> named;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    starts.push_back(lines[i].startMs);
    named.push_back("00" + std::to_string(i + 1) + lines[i].name + ".mp3");
  }
  std::vector<std::string> sorted = named;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(sorted, named);

  const CliResult r = RunCli({"split", "--sentences", "--name-from-text", src, dir.Path("named")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ExpectPiecesFrom(src, dir.Path("named"), starts, named, "named");
  const CliResult plain = RunCli({"split", "--sentences", src, dir.Path("plain")});
  EXPECT_EQ(plain.status, 0) << plain.err;
  ExpectPiecesFrom(src, dir.Path("plain"), starts, Numbered(lines.size()), "plain");
  // The same names from --lrc, and a second split sees the named pieces as a split's.
  const CliResult again =
      RunCli({"split", "--lrc", dir.Path("song.lrc"), "--name-from-text", src, dir.Path("named")});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("already holds pieces of a split (001 Hello _ world.mp3, ..., 006 ascii"),
            std::string::npos)
      << again.err;
}

// The fixtures of a folder, one below it and a name in capitals, copied.
void MakeFolderOfFiles(const ScratchDir& dir) {
  const char* const fixtures[] = {"mpeg1_l3_mono_44k_10s.mp3", "mpeg1_l3_stereo_44k_info.mp3",
                                  "mpeg2_l3_22k_mono.mp3",     "mpeg25_l3_8k_mono.mp3",
                                  "mpeg1_l3_id3v2_4k.mp3",     "speech_long_pauses.mp3"};
  for (const char* fixture : fixtures)
    testsupport::CopyFixture(fixture, dir.Path(std::string("in/") + fixture));
  testsupport::CopyFixture("speech_five_sentences.mp3", dir.Path("in/below/FIVE.MP3"));
  testsupport::CopyFixture("speech_short_pauses.mp3", dir.Path("in/below/short.mp3"));
  testsupport::WriteText(dir / "in/notes.txt", "not a source");
}

// Files split four at a time into DIR/NAME/ come out byte for byte as each split alone, in every
// mode; one line per file tells its pieces.
TEST(CliSentences, ManyFilesAtOnceEqualOneAtATime) {
  ScratchDir dir;
  MakeFolderOfFiles(dir);
  struct Case {
    std::vector<std::string> mode;
    std::vector<std::string> sources;  // as given
    std::vector<std::string> files;    // what they stand for, in name order
  };
  const std::string in = dir.Path("in");
  const std::vector<Case> cases = {
      {{"--every-ms", "1500"},
       {in},
       {in + "/below/FIVE.MP3", in + "/below/short.mp3", in + "/mpeg1_l3_id3v2_4k.mp3",
        in + "/mpeg1_l3_mono_44k_10s.mp3", in + "/mpeg1_l3_stereo_44k_info.mp3",
        in + "/mpeg25_l3_8k_mono.mp3", in + "/mpeg2_l3_22k_mono.mp3", in + "/speech_long_pauses.mp3"}},
      {{"--sentences"},
       {in + "/below", in + "/speech_long_pauses.mp3"},
       {in + "/below/FIVE.MP3", in + "/below/short.mp3", in + "/speech_long_pauses.mp3"}},
  };
  for (const Case& c : cases) {
    const std::string all = dir.Path("all" + c.mode[0]);
    std::vector<std::string> args = {"split", "-r", "-j", "4", "--out", all};
    args.insert(args.end(), c.sources.begin(), c.sources.end());
    args.insert(args.end(), c.mode.begin(), c.mode.end());
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 0) << c.mode[0] << ": " << r.err;

    const std::string one = dir.Path("one" + c.mode[0]);
    std::filesystem::create_directories(one);
    for (const std::string& src : c.files) {
      const std::string name = std::filesystem::path(src).stem().string();
      std::vector<std::string> single = {"split", src, one + "/" + name};
      single.insert(single.end(), c.mode.begin(), c.mode.end());
      const CliResult s = RunCli(single);
      ASSERT_EQ(s.status, 0) << src << ": " << s.err;
      const std::size_t pieces = ScratchDir::NamesIn(one + "/" + name).size();
      EXPECT_NE(r.err.find(src + ": " + std::to_string(pieces) + (pieces == 1 ? " piece\n" : " pieces\n")),
                std::string::npos)
          << src << ": " << r.err;
    }
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), static_cast<long>(c.files.size())) << r.err;
    EXPECT_EQ(ScratchDir::NamesIn(all).size(), c.files.size()) << c.mode[0];
    EXPECT_EQ(Tree(all), Tree(one)) << c.mode[0];
  }
}

// A file that fails stops none of the others: their pieces are written, its line tells why, and
// the run exits 1. Without -r a folder gives only the files directly in it.
TEST(CliSentences, AFailedFileLeavesTheOthersWritten) {
  ScratchDir dir;
  MakeFolderOfFiles(dir);
  testsupport::WriteText(dir / "in/empty.mp3", "no frames here");
  testsupport::CopyFixture("mpeg1_l3_mono_44k_10s.mp3", dir.Path("other/speech_long_pauses.mp3"));
  const std::string out = dir.Path("out");
  const CliResult r = RunCli({"split", "--out", out, "--every-ms", "4000", dir.Path("in"),
                              dir.Path("missing.mp3"), dir.Path("other/speech_long_pauses.mp3")});
  EXPECT_EQ(r.status, 1) << r.err;
  for (const std::string& line :
       {"brevanto-cli split: " + dir.Path("in/empty.mp3") + ": no audio frame starts in any piece's range\n",
        "brevanto-cli split: " + dir.Path("missing.mp3") + ": Cannot open file \"" + dir.Path("missing.mp3") +
            "\". No such file or directory\n",
        "brevanto-cli split: " + dir.Path("other/speech_long_pauses.mp3") + ": its pieces would go into " +
            out + "/speech_long_pauses with those of " + dir.Path("in/speech_long_pauses.mp3") + "\n",
        dir.Path("in/mpeg1_l3_mono_44k_10s.mp3") + ": 3 pieces\n",
        dir.Path("in/speech_long_pauses.mp3") + ": 5 pieces\n"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << " in:\n" << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 9) << r.err;
  EXPECT_EQ(
      ScratchDir::NamesIn(out),
      (std::vector<std::string>{"mpeg1_l3_id3v2_4k", "mpeg1_l3_mono_44k_10s", "mpeg1_l3_stereo_44k_info",
                                "mpeg25_l3_8k_mono", "mpeg2_l3_22k_mono", "speech_long_pauses"}));
  EXPECT_EQ(ReadAll(out + "/speech_long_pauses/002.mp3"),
            CutOf(DataPath("speech_long_pauses.mp3"), 4000, 4000));
}

// The folder of --out is made with the folders above it, as mkdir -p makes them.
TEST(CliSentences, OutMakesTheFoldersAboveIt) {
  ScratchDir dir;
  testsupport::CopyFixture("speech_long_pauses.mp3", dir.Path("talk.mp3"));
  const std::string out = dir.Path("a/b/c");
  const CliResult r = RunCli({"split", "--out", out, "--every-ms", "4000", dir.Path("talk.mp3")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadAll(out + "/talk/002.mp3"), CutOf(DataPath("speech_long_pauses.mp3"), 4000, 4000));
}

// A wrong command line exits 2 with the usage and writes nothing.
TEST(CliSentences, WrongCommandLinesWriteNothing) {
  ScratchDir dir;
  const std::string src = DataPath("speech_long_pauses.mp3");
  const std::string out = dir.Path("out");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"split", src, out, "--every-ms", "1000", "--name-from-text"},
       "--name-from-text goes with --lrc or --sentences"},
      {{"split", src, out, "-r", "--sentences"}, "-r goes with --out DIR"},
      {{"split", "--out", out, "--sentences"}, "expected SRC... with --out DIR"},
      {{"split", src, src, out, "--sentences"}, "expected SRC and DESTDIR, or SRC... --out DIR"},
      {{"split", "--out", out, "-j", "0", src, "--sentences"}, "-j needs a whole number of files at once"},
      {{"split", "--out", out, src, "--sentences", "--every-ms", "5"}, "give one of"},
      {{"split", "--out", out, src, "--every-ms", "x"}, "--every-ms needs a whole number"},
  };
  for (const auto& [args, message] : cases) {
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.status, 2) << message << ": " << r.err;
    EXPECT_EQ(r.err.rfind("brevanto-cli split: " + message, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\nUsage: brevanto-cli split "), std::string::npos) << r.err;
    EXPECT_TRUE(dir.Names().empty()) << message;
  }
}

}  // namespace
