// Player-ready pieces, measured with the players and checkers people use: for each source of
// make-player-ready-sources.sh and several starts, the piece that `brevanto-cli cut
// --player-ready` writes, decoded gapless by mpg123, is the source decoded by mpg123
// --no-gapless over the marked range; ffmpeg decodes it to the same length, ffprobe reads its
// frame count, and mp3val finds nothing wrong. The plain piece's damage is printed beside it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "PieceTags.h"
#include "TestSupport.h"

namespace {

using testsupport::ReadAll;
using testsupport::RunCli;
using testsupport::ScratchDir;
using testsupport::ShellQuote;

// Gathers what the command writes to its standard output through a pipe. The exit status is
// dropped and a command that cannot start gives an empty string, so callers notice a failure only
// by the missing output.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// The shell's own lookup answers through its exit status, so the tool itself is never started.
bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0;
}

// Takes the bytes as 16-bit samples in the machine's own byte order, channels interleaved. An odd
// last byte is dropped: 7 bytes give 3 samples.
std::vector<std::int16_t> Samples(const std::string& pcm) {
  std::vector<std::int16_t> s(pcm.size() / 2);
  std::memcpy(s.data(), pcm.data(), s.size() * 2);
  return s;
}
// mpg123 trims by the info frame's delay and padding unless told not to, so only the untrimmed
// decode needs an option. With -s the raw samples go to standard output.
std::vector<std::int16_t> Mpg123(const std::string& path, bool gapless) {
  return Samples(Output("mpg123 -q -s " + std::string(gapless ? "" : "--no-gapless ") + ShellQuote(path) +
                        " 2>/dev/null"));
}
std::vector<std::int16_t> Ffmpeg(const std::string& path) {
  return Samples(Output("ffmpeg -v error -i " + ShellQuote(path) + " -f s16le - 2>/dev/null"));
}
// Without any output atof turns the empty string into 0, which fails the comparison in the test
// rather than passing unseen.
double FfprobeSeconds(const std::string& path) {
  return std::atof(
      Output("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " + ShellQuote(path))
          .c_str());
}
// Keeps only the report lines that begin with WARNING or PROBLEM, so an empty result means that
// none was reported and a failing test prints the lines themselves.
std::string Mp3valProblems(const std::string& path) {
  std::string problems;
  const std::string report = Output("mp3val " + ShellQuote(path));
  for (std::size_t at = 0; at < report.size();) {
    // On a last line without a newline, end is npos; substr then cuts the oversized count at the
    // end of the report, and the step below ends the loop.
    const std::size_t end = report.find('\n', at);
    const std::string line = report.substr(at, end - at);
    if (line.rfind("WARNING", 0) == 0 || line.rfind("PROBLEM", 0) == 0) problems += line + "\n";
    at = end == std::string::npos ? report.size() : end + 1;
  }
  return problems;
}

// Minus one stands for a value that was not found, so a piece without an info frame cannot pass
// for one with zero delay.
struct TLameTag {
  int Delay = -1, Padding = -1;
  long Frames = -1;
};
// The info frame's frame count and the LAME extension's delay and padding, behind an ID3v2 tag.
TLameTag ReadLameTag(const std::string& path) {
  const std::vector<std::uint8_t> b = ReadAll(path);
  std::size_t at = 0;
  // The tag's size is held in four bytes of 7 bits each and leaves out the 10-byte header: size
  // bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the first frame is looked for at 267.
  if (b.size() > 10 && std::memcmp(b.data(), "ID3", 3) == 0)
    at = 10 + (std::size_t{b[6]} << 21 | std::size_t{b[7]} << 14 | std::size_t{b[8]} << 7 | b[9]);
  TLameTag tag;
  // The name's place depends on the MPEG version and the channels, so every offset from 4 to 39
  // behind the frame's start is tried. The 160-byte margin keeps the reads up to k + 143 inside
  // the file.
  for (std::size_t k = at + 4; k + 160 < b.size() && k < at + 40; ++k) {
    if (std::memcmp(&b[k], "Info", 4) != 0 && std::memcmp(&b[k], "Xing", 4) != 0) continue;
    tag.Frames = long{b[k + 8]} << 24 | long{b[k + 9]} << 16 | long{b[k + 10]} << 8 | b[k + 11];
    // Name, flags, frame count, byte count, the 100-byte seek table and the quality take 120 bytes
    // when all are present; the delay lies 21 bytes into the LAME extension behind them.
    const std::uint8_t* d = &b[k + 141];
    // Two 12-bit numbers share three bytes: 0x24 0x04 0x80 gives a delay of 0x240 = 576 and a
    // padding of 0x480 = 1152.
    tag.Delay = d[0] << 4 | d[1] >> 4;
    tag.Padding = (d[1] & 0x0F) << 8 | d[2];
    break;
  }
  return tag;
}

// These figures must agree with the files the script makes: the tests work out sample positions
// and expected lengths from them and do not read them from the files.
struct TSource {
  const char* Name;
  int Rate, Channels, SamplesPerFrame;
};
const TSource kSources[] = {
    {"speech_mpeg2_32k_mono.mp3", 22050, 1, 576}, {"mpeg1_64k_mono.mp3", 44100, 1, 1152},
    {"cbr128_stereo.mp3", 44100, 2, 1152},        {"vbr_v2_stereo.mp3", 44100, 2, 1152},
    {"mpeg25_8k_mono.mp3", 8000, 1, 576},         {"nolame_96k_stereo.mp3", 32000, 2, 1152},
};
// Only 0 falls on a frame boundary in these sources. At 44100 Hz, 1500 ms is sample 66150, which
// lies 57 frames and 486 samples in, so the cut has to begin inside a frame.
const int kStartsMs[] = {0, 1500, 2345, 4000, 6100};
constexpr int kLengthMs = 2000;

// Makes the sources once and shares their folder among all tests of the suite. The tests write
// their pieces into the same folder, so a piece's name must not be that of a source.
class PlayerReady : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* tool : {"lame", "sox", "espeak-ng", "mpg123", "ffmpeg", "ffprobe", "mp3val"})
      if (!Have(tool)) missing_ += std::string(missing_.empty() ? "" : ", ") + tool;
    // The folder stays null when a tool is missing. SetUp then skips each test before its body
    // could use the folder, and deleting the null pointer at the end does nothing.
    if (!missing_.empty()) return;
    dir_ = new ScratchDir;
    const std::string make = testsupport::DataPath("make-player-ready-sources.sh");
    ASSERT_EQ(std::system((ShellQuote(make) + " " + ShellQuote(dir_->Dir().string())).c_str()), 0);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!missing_.empty()) GTEST_SKIP() << "not installed: " << missing_;
  }
  static std::string Source(const TSource& s) { return dir_->Path(s.Name); }
  static ScratchDir* dir_;
  static std::string missing_;
};
ScratchDir* PlayerReady::dir_ = nullptr;
std::string PlayerReady::missing_;

// Each source is decoded once without trimming, so that an index into the reference is a position
// on the untrimmed time line, the one the marked range is measured on.
TEST_F(PlayerReady, PlaysTheMarkedRangeToTheSample) {
  double worstRms = 0;
  std::size_t offByOne = 0, compared = 0;
  for (const TSource& src : kSources) {
    const std::vector<std::int16_t> reference = Mpg123(Source(src), false);
    for (const int startMs : kStartsMs) {
      SCOPED_TRACE(std::string(src.Name) + " from " + std::to_string(startMs) + " ms");
      const std::string piece = dir_->Path("piece.mp3");
      const auto r = RunCli({"cut", "--start-ms", std::to_string(startMs), "--length-ms",
                             std::to_string(kLengthMs), "--player-ready", Source(src), piece});
      ASSERT_EQ(r.status, 0) << r.err;
      // The command reports on this stream when it falls back to a lesser piece, so silence shows
      // that the piece really was made player-ready.
      EXPECT_EQ(r.err, "");
      // Times are rounded to the nearest sample, halves upwards: 2345 ms at 44100 Hz is 103414.5,
      // so the piece has to start at sample 103415.
      const auto first = static_cast<std::size_t>(std::floor(startMs * src.Rate / 1000.0 + 0.5));
      const auto length = static_cast<std::size_t>(std::floor(kLengthMs * src.Rate / 1000.0 + 0.5));
      const std::vector<std::int16_t> got = Mpg123(piece, true);
      // The sizes count the interleaved values of all channels: 2000 ms at 44100 Hz in stereo are
      // 88200 * 2 = 176400. A wrong length ends the test here, before the loop compares samples
      // that do not belong together.
      ASSERT_EQ(got.size(), length * src.Channels);
      EXPECT_EQ(Ffmpeg(piece).size(), got.size());

      // The first millisecond may differ a little where the decoder's filters start afresh;
      // after it, only by the last bit where the decoder adds up its synthesis in another order.
      const std::size_t warm = static_cast<std::size_t>(src.Rate / 1000) * src.Channels;
      double error = 0, power = 0;
      for (std::size_t i = 0; i < got.size(); ++i) {
        // first counts samples per channel, hence the factor; i already runs over interleaved
        // values.
        const int want = reference[first * src.Channels + i];
        const int diff = got[i] - want;
        if (i < warm) {
          error += double(diff) * diff;
          power += double(want) * want;
        } else {
          // Checked sample by sample, since an average would hide a single click. Dividing by the
          // channels makes the message name the position in time.
          ASSERT_LE(std::abs(diff), 1) << "sample " << i / src.Channels;
          offByOne += diff != 0;
          ++compared;
        }
      }
      // Over silence there is no power to divide by. The error is then taken as it stands, and as
      // it is made of whole numbers, the limit below lets only an exact match through.
      const double rms = power > 0 ? std::sqrt(error / power) : std::sqrt(error);
      EXPECT_LT(rms, 0.01);
      worstRms = std::max(worstRms, rms);

      // ffprobe tells the frames' whole time, which the decoder trims by the delay and padding.
      const TLameTag tag = ReadLameTag(piece);
      // Minus one here means that no info frame was found, and the sums below would then be
      // meaningless.
      ASSERT_GE(tag.Delay, 0);
      // Whole frames less both trims must leave exactly the marked length. For 88200 samples, 78
      // frames of 1152 hold 89856, so delay and padding together would have to be 1656.
      EXPECT_EQ(tag.Frames * src.SamplesPerFrame - tag.Delay - tag.Padding, static_cast<long>(length));
      EXPECT_NEAR(FfprobeSeconds(piece), double(tag.Frames * src.SamplesPerFrame) / src.Rate, 0.001);
      EXPECT_EQ(Mp3valProblems(piece), "");
    }
  }
  // A difference of one is allowed anywhere after the first millisecond, but in fewer than one of
  // a thousand samples, so a steady offset still fails.
  EXPECT_LT(offByOne, compared / 1000);
  std::cout << "player-ready: worst RMS error over the first 1 ms " << worstRms * 100 << " %; " << offByOne
            << " of " << compared << " later samples off by one\n";
}

// Today's damage, as figures: the plain piece against the source from its first frame on.
TEST_F(PlayerReady, PlainPiecesAsFigures) {
  // Apart from the success of each cut nothing is checked here; the loop prints how far a plain
  // piece strays from its source.
  for (const TSource& src : kSources) {
    const std::vector<std::int16_t> reference = Mpg123(Source(src), false);
    for (const int startMs : kStartsMs) {
      const std::string piece = dir_->Path("plain.mp3");
      const auto r = RunCli({"cut", "--start-ms", std::to_string(startMs), "--length-ms",
                             std::to_string(kLengthMs), Source(src), piece});
      ASSERT_EQ(r.status, 0) << r.err;
      const std::vector<std::int16_t> got = Mpg123(piece, true);
      // The plain piece starts with the first frame at or after the start.
      const auto frame =
          static_cast<std::size_t>(std::ceil(startMs * src.Rate / 1000.0 / src.SamplesPerFrame - 1e-9));
      // For 1500 ms at 44100 Hz the frame number 57.42 is rounded up to 58, so the piece begins at
      // sample 66816, about 15.1 ms late. The tiny amount taken off beforehand keeps a start on a
      // boundary from slipping to the next frame.
      const std::size_t first = frame * src.SamplesPerFrame;
      std::size_t lastWrong = 0, wrong = 0;
      // The piece's length is not checked beforehand, so both ends bound the comparison.
      for (std::size_t i = 0; i < got.size() && first * src.Channels + i < reference.size(); ++i) {
        if (got[i] == reference[first * src.Channels + i]) continue;
        ++wrong;
        // One past the wrong sample, so that 0 is left to mean that none was wrong.
        lastWrong = i / src.Channels + 1;
      }
      const double lengthMs = 1000.0 * double(got.size() / src.Channels) / src.Rate;
      std::printf(
          "plain %-26s %5d ms: %6zu samples wrong, the last at %7.1f ms; decoded %7.1f ms (%+.1f), "
          "ffprobe %7.1f ms; starts %5.1f ms late\n",
          src.Name, startMs, wrong, 1000.0 * double(lastWrong) / src.Rate, lengthMs, lengthMs - kLengthMs,
          1000 * FfprobeSeconds(piece), 1000.0 * double(first) / src.Rate - startMs);
    }
  }
}

}  // namespace

namespace {

// An ID3v2.3 frame: the four-letter name, the body's size as a plain 32-bit big-endian number, two
// flag bytes of zero, then the body. The size leaves out these ten header bytes.
std::string Frame23(const std::string& id, const std::string& body) {
  std::string f = id;
  for (int shift = 24; shift >= 0; shift -= 8) f.push_back(static_cast<char>((body.size() >> shift) & 0xFF));
  return f + std::string(2, '\0') + body;
}
std::string Tag23(const std::string& frames) {
  // The literal ends at its first zero byte when it becomes a string, which leaves four
  // characters; resize adds the two zeros for the revision and the flags.
  std::string t = "ID3\3\0\0";
  t.resize(6);
  t[3] = 3;
  const std::size_t n = frames.size();
  // Unlike the frame sizes above, the tag's size uses only 7 bits of each byte: 200 is written as
  // 0, 0, 1, 72.
  for (int shift = 21; shift >= 0; shift -= 7) t.push_back(static_cast<char>((n >> shift) & 0x7F));
  return t + frames;
}
// The line end that ffprobe prints is taken off, so the value can be compared directly; a tag that
// is absent gives an empty string.
std::string Ffprobe(const std::string& path, const std::string& key) {
  std::string v = Output("ffprobe -v error -show_entries format_tags=" + key + " -of default=nw=1:nk=1 " +
                         ShellQuote(path) + " 2>/dev/null");
  while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
  return v;
}

TEST_F(PlayerReady, CarriesTheSourcesTagsWithItsOwnTitle) {
  // The source with an ID3v2.3 tag (title, artist, a picture) in front and an ID3v1 tag behind.
  const std::string picture = "\x89PNG\r\n\x1a\n-not-really-a-picture-";
  // Each body begins with a zero byte for Latin-1 text, so the lengths must be given or the
  // strings would come out empty: 11 is that byte and the ten letters. In the picture frame the 3
  // marks a front cover and the zero behind it an empty description.
  const std::string v2 =
      Tag23(Frame23("TIT2", std::string("\0Whole song", 11)) + Frame23("TPE1", std::string("\0Singer", 7)) +
            Frame23("APIC", std::string("\0image/png\0\3\0", 13) + picture));
  // An ID3v1 tag is exactly 128 bytes, with the title at 3 and the artist at 33. Both replacements
  // put in as many bytes as they take out, which keeps the size.
  std::string v1 = "TAG" + std::string(125, '\0');
  v1.replace(3, 10, "Whole song");
  v1.replace(33, 6, "Singer");
  const std::vector<std::uint8_t> audio = ReadAll(Source(kSources[2]));
  const std::string tagged = dir_->Path("tagged.mp3");
  testsupport::WriteText(tagged, v2 + std::string(audio.begin(), audio.end()) + v1);

  struct Case {
    int StartMs, LengthMs;
    const char* Name;
    bool V1;
  };
  // The second range reaches far past the end of the source, so that piece runs to the last frame
  // and is the one expected to keep the ID3v1 tag. The titles expected are the file names without
  // their extension.
  for (const Case c : {Case{1500, 2000, "Middle 片段", false}, Case{6000, 100000, "End", true}}) {
    SCOPED_TRACE(c.Name);
    const std::string piece = dir_->Path(std::string(c.Name) + ".mp3");
    const auto r = RunCli({"cut", "--start-ms", std::to_string(c.StartMs), "--length-ms",
                           std::to_string(c.LengthMs), "--player-ready", tagged, piece});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Ffprobe(piece, "title"), c.Name);
    EXPECT_EQ(Ffprobe(piece, "artist"), "Singer");
    const std::string bytes = testsupport::ReadText(piece);
    EXPECT_NE(bytes.find(picture), std::string::npos);
    // The search covers the whole piece, so the old title may survive neither in the tag in front
    // nor in the one behind.
    EXPECT_EQ(bytes.find("Whole song"), std::string::npos);
    EXPECT_EQ(bytes.size() >= 128 && bytes.compare(bytes.size() - 128, 3, "TAG") == 0, c.V1);
    EXPECT_EQ(Mp3valProblems(piece), "");
  }
  // The end piece plays to the source's last sample.
  const std::vector<std::int16_t> whole = Mpg123(tagged, false);
  // The 6000 ms before the start are 264600 samples in each of two channels, 529200 values, and
  // everything after them must be there.
  EXPECT_EQ(Mpg123(dir_->Path("End.mp3"), true).size(), whole.size() - 6000 * 44100 / 1000 * 2);
}

}  // namespace

namespace {

// Joins the decoded pieces and compares them with the whole source, so a sample lost or played
// twice at a cut would show in the length or shift all that follows.
TEST_F(PlayerReady, SplitPiecesFollowOneAnotherToTheSample) {
  for (const TSource& src : {kSources[0], kSources[3]}) {
    SCOPED_TRACE(src.Name);
    const std::string out = dir_->Path(std::string("split-") + src.Name);
    const auto r = RunCli({"split", "--player-ready", "--every-ms", "2500", Source(src), out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> names = ScratchDir::NamesIn(out);
    ASSERT_EQ(names, (std::vector<std::string>{"001.mp3", "002.mp3", "003.mp3", "004.mp3"}));
    std::vector<std::int16_t> joined;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string piece = out + "/" + names[i];
      EXPECT_EQ(Ffprobe(piece, "title"), names[i].substr(0, 3));
      EXPECT_EQ(Ffprobe(piece, "track"), std::to_string(i + 1) + "/4");
      EXPECT_EQ(Mp3valProblems(piece), "");
      const std::vector<std::int16_t> pcm = Mpg123(piece, true);
      // The last piece takes whatever remains and has no fixed length. The others are exact, as
      // 2500 ms is a whole number of samples at both rates: 55125 at 22050 Hz and 110250 at 44100
      // Hz.
      if (i + 1 < names.size()) {
        EXPECT_EQ(pcm.size(), std::size_t(2500) * src.Rate / 1000 * src.Channels);
      }
      joined.insert(joined.end(), pcm.begin(), pcm.end());
    }
    // Played one after another they are the whole source, but for the last bit here and there.
    const std::vector<std::int16_t> whole = Mpg123(Source(src), false);
    // Equal sizes are required first, because the loop below reads both at the same index.
    ASSERT_EQ(joined.size(), whole.size());
    std::size_t offByOne = 0;
    for (std::size_t i = 0; i < whole.size(); ++i) {
      ASSERT_LE(std::abs(joined[i] - whole[i]), 1) << "sample " << i / src.Channels;
      offByOne += joined[i] != whole[i];
    }
    EXPECT_LT(offByOne, whole.size() / 1000);
  }
}

}  // namespace

namespace {

// Never worse than the plain piece: Layer II has no reservoir to mend and no info frame its
// players read, so it gets the tags alone; frames that change format inside the range give the
// plain piece, and a note says so.
TEST(PlayerReadyFallback, TagsOnlyOrThePlainPiece) {
  // None of the external players is needed here, so this test stands outside the fixture and runs
  // even where they are not installed.
  ScratchDir dir;
  const std::vector<std::uint8_t> l3 = ReadAll(testsupport::DataPath("mpeg1_l3_stereo_44k_noinfo.mp3"));
  std::vector<std::uint8_t> mixed = l3;
  const std::vector<std::uint8_t> lsf = ReadAll(testsupport::DataPath("mpeg2_l3_22k_mono.mp3"));
  // Joins 44100 Hz stereo frames and 22050 Hz mono ones into one file. The range marked below, 300
  // to 700 ms, has to cross the join for the format to change inside it.
  mixed.insert(mixed.end(), lsf.begin(), lsf.end());
  testsupport::WriteAll(dir.Path("mixed.mp3"), mixed);
  struct Case {
    std::string Source;
    int StartMs, LengthMs;
    const char* Note;
    bool Tagged;
  };
  for (const Case& c :
       {Case{testsupport::DataPath("mpeg1_l2_stereo.mp2"), 100, 200, "not Layer III", true},
        Case{dir.Path("mixed.mp3"), 300, 400, "the frames change format inside the range", false}}) {
    SCOPED_TRACE(c.Source);
    const auto plain = RunCli({"cut", "--start-ms", std::to_string(c.StartMs), "--length-ms",
                               std::to_string(c.LengthMs), c.Source, dir.Path("plain.mp3")});
    const auto ready = RunCli({"cut", "--player-ready", "--start-ms", std::to_string(c.StartMs),
                               "--length-ms", std::to_string(c.LengthMs), c.Source, dir.Path("ready.mp3")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(ready.status, 0) << ready.err;
    EXPECT_NE(ready.err.find(c.Note), std::string::npos) << ready.err;
    const std::string frames = testsupport::ReadText(dir.Path("plain.mp3"));
    const std::string piece = testsupport::ReadText(dir.Path("ready.mp3"));
    // Guards the comparisons below, which two empty pieces would pass.
    ASSERT_GT(frames.size(), 1000u);
    if (c.Tagged) {
      ASSERT_EQ(piece.compare(0, 3, "ID3"), 0);
      EXPECT_NE(piece.find("ready"), std::string::npos);  // the title
      // The tag may only stand in front: the end of the piece must be the plain piece, byte for
      // byte.
      EXPECT_EQ(piece.substr(piece.size() - frames.size()), frames);
    } else {
      EXPECT_EQ(piece, frames);
    }
  }
}

}  // namespace

namespace {

// A tag of version 2, 3 or 4 with a title and an artist, unsynchronised as a whole when asked.
std::string TagOf(int major, bool unsync) {
  // Builds a frame in the layout of the tag's version. Version 2 has a 3-byte size and no flags; 3
  // and 4 have a 4-byte size and two flag bytes, but 4 uses only 7 bits of each size byte, so a
  // body of 200 bytes is 0, 0, 0, 200 in version 3 and 0, 0, 1, 72 in version 4.
  const auto frame = [&](const std::string& id, const std::string& body) {
    std::string f = id;
    const std::size_t n = body.size();
    if (major == 2) {
      for (int shift = 16; shift >= 0; shift -= 8) f.push_back(static_cast<char>((n >> shift) & 0xFF));
    } else {
      for (int shift = major == 4 ? 21 : 24; shift >= 0; shift -= major == 4 ? 7 : 8)
        f.push_back(static_cast<char>((n >> shift) & (major == 4 ? 0x7F : 0xFF)));
      f += std::string(2, '\0');
    }
    return f + body;
  };
  const std::string frames = frame(major == 2 ? "TT2" : "TIT2", std::string("\0Old", 4)) +
                             frame(major == 2 ? "TP1" : "TPE1", std::string("\0Singer", 7)) +
                             std::string(64, '\0');
  std::string tag = "ID3";
  tag.push_back(static_cast<char>(major));
  tag.push_back('\0');
  // The top bit declares the tag unsynchronised. As the frames hold no 0xFF byte, there is nothing
  // to insert and their bytes are the same either way.
  tag.push_back(static_cast<char>(unsync ? 0x80 : 0));
  for (int shift = 21; shift >= 0; shift -= 7)
    tag.push_back(static_cast<char>((frames.size() >> shift) & 0x7F));
  return tag + frames;
}

TEST_F(PlayerReady, RetitlesEveryTagVersion) {
  const std::vector<std::uint8_t> audio = ReadAll(Source(kSources[1]));
  // The Chinese characters do not fit into Latin-1, so the new title frame needs another text
  // encoding than the old one had.
  const std::string title = "第三课 lesson 3";
  struct Case {
    int Major;
    bool Unsync;
  };
  for (const Case c : {Case{2, false}, Case{3, false}, Case{3, true}, Case{4, false}, Case{4, true}}) {
    SCOPED_TRACE("ID3v2." + std::to_string(c.Major) + (c.Unsync ? " unsynchronised" : ""));
    const std::string tag = PieceId3v2(TagOf(c.Major, c.Unsync), TPieceTags{title, 2, 12});
    // The piece's tag must keep the version of the source's tag, since the artist frame carried
    // over is laid out for it.
    ASSERT_EQ(tag.compare(0, 4, std::string("ID3") + static_cast<char>(c.Major)), 0);
    const std::string file = dir_->Path("retitled.mp3");
    testsupport::WriteText(file, tag + std::string(audio.begin(), audio.end()));
    EXPECT_EQ(Ffprobe(file, "title"), title);
    EXPECT_EQ(Ffprobe(file, "artist"), "Singer");
    EXPECT_EQ(Ffprobe(file, "track"), "2/12");
  }
  // None becomes a fresh ID3v2.3 tag; bytes that are not UTF-8 stay the bytes they are.
  EXPECT_EQ(PieceId3v2("", TPieceTags{"a"}), std::string("ID3\3\0\0\0\0\0\x0c"
                                                         "TIT2\0\0\0\2\0\0\0a",
                                                         22));
  // The last three bytes are the title frame's body: the zero encoding byte, then both bytes
  // unchanged.
  const std::string raw = PieceId3v2("", TPieceTags{"\xB5\xDA"});
  EXPECT_EQ(raw.substr(raw.size() - 3), std::string("\0\xB5\xDA", 3));
}

}  // namespace
