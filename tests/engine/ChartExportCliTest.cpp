// brevanto-cli waveform and export, run as a user would run them, against the engine's own results.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QImage>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DecodeTestSupport.h"
#include "WavExport.h"
#include "WaveformRenderer.h"

namespace {

using decodetest::DataPath;
using decodetest::Fixture;
using decodetest::RunCli;
using testsupport::ReadAll;

// True for whatever stat can reach. It follows symbolic links, so a link whose target is gone
// counts as absent, as does a path in a missing directory.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// GoogleTest builds a new fixture object for each test, so each has its own dir_ and tests can
// reuse names or count the directory's entries without seeing one another's files.
class CliOutputTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Path(name); }
  testsupport::ScratchDir dir_;
};

TEST(CliWaveformTest, ColumnsAreBytesPerPixelThenTheLevels) {
  for (const auto& [file, width] : {std::pair<const char*, int>{"mpeg1_l3_mono_44k_10s.mp3", 150},
                                    {"waveform_quiet_tone.mp3", 9},
                                    {"levels_left_tone.mp3", 1000}}) {
    SCOPED_TRACE(file);
    const auto run = RunCli("waveform --columns --width " + std::to_string(width) + " " + DataPath(file));
    ASSERT_EQ(run.status, 0) << run.err;
    std::int32_t bytesPerPixel = 0;
    // Fills bytesPerPixel through its reference argument, so it has to run before the expected
    // text is started: that value is the first line, followed by one tab-separated left and right
    // pair per column.
    const auto columns = ComputeWaveColumns(Fixture(file), width, bytesPerPixel);
    std::ostringstream expected;
    expected << bytesPerPixel << '\n';
    for (const auto& c : columns) expected << c.LeftLevel << '\t' << c.RightLevel << '\n';
    EXPECT_EQ(run.out, expected.str());
    EXPECT_EQ(run.err, "");
  }
  // Undecodable input: the renderer's neutral result.
  EXPECT_EQ(RunCli("waveform --columns --width 5 " + DataPath("README.md")).out, "0\n0\t0\n");
}

TEST_F(CliOutputTest, WaveformPngIsTheDrawnChart) {
  // The empty option pins the command's default height at 121 pixels; the second case sets 40
  // explicitly. The option text carries its own leading space, so leaving it out keeps the command
  // line well formed.
  for (const auto& [height, option] : {std::pair<int, std::string>{121, ""}, {40, " --height 40"}}) {
    const std::string png = Path("chart" + std::to_string(height) + ".png");
    const auto run =
        RunCli("waveform --width 64" + option + " " + DataPath("levels_square_fullscale.mp3") + " " + png);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    QImage drawn(64, height, QImage::Format_RGB32);
    std::int32_t bytesPerPixel = 0;
    DrawWaveform(Fixture("levels_square_fullscale.mp3"), 64, bytesPerPixel, drawn);
    const QImage written(QString::fromStdString(png));
    ASSERT_FALSE(written.isNull());
    // The PNG reader picks the pixel format of what it loads, so the image is brought to the
    // format of the drawn one before the two are compared.
    EXPECT_EQ(written.convertToFormat(QImage::Format_RGB32), drawn);
  }
}

TEST_F(CliOutputTest, ExportWritesTheWavBytes) {
  const std::string wav = Path("piece.wav");
  const auto run =
      RunCli("export --start-ms -20 --end-ms 1500 " + DataPath("export_stereo_44k_3s.mp3") + " " + wav);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  auto source = Fixture("export_stereo_44k_3s.mp3");
  // The negative start goes unchanged to both the command and the engine, so the command has to
  // treat -20 exactly as DecodeToWav does.
  EXPECT_EQ(ReadAll(wav), DecodeToWav(source.get(), -20, 1500)->Bytes());
  struct stat st {};
  ASSERT_EQ(::stat(wav.c_str(), &st), 0);
  // umask can only be read by setting it, so it is set to 0 and put back at once; files created in
  // between would get too wide a mode.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a mask of 022 this expects 0644. A file made by mkstemp and merely renamed into place
  // would show 0600 and fail here.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);  // as any new file
}

// A failure leaves OUT as it was, or absent, and no file beside it; one line on standard error.
TEST_F(CliOutputTest, FailuresLeaveNothingBehind) {
  const std::string kept = Path("kept.wav");
  // The temporary stream closes at the end of the statement, so the old content is in the file
  // before the first command runs.
  std::ofstream(kept) << "old";
  // Both commands meet both failures: a source that does not exist with an OUT that does, and a
  // good source with an OUT in a directory that does not exist.
  for (const std::string& args :
       {"export --start-ms 0 --end-ms 100 /nonexistent/a.mp3 " + kept,
        "export --start-ms 0 --end-ms 100 " + DataPath("export_stereo_44k_3s.mp3") + " " +
            Path("missing/x.wav"),
        "waveform --width 5 /nonexistent/a.mp3 " + kept,
        "waveform --width 5 " + DataPath("levels_silence.mp3") + " " + Path("missing/x.png")}) {
    SCOPED_TRACE(args);
    const auto run = RunCli(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  EXPECT_EQ(ReadAll(kept), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_FALSE(Exists(Path("missing")));
  int entries = 0;
  // With -A, ls also lists names that start with a dot, so a hidden temporary file would be
  // counted. Written to a pipe it prints one name per line, hence one fgets per entry. If popen
  // fails, entries stays 0 and the check below fails.
  if (FILE* ls = popen(("ls -A '" + dir_.Dir().string() + "'").c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, ls) != nullptr) ++entries;
    pclose(ls);
  }
  EXPECT_EQ(entries, 1);  // kept.wav alone, no temporary file
}

// An OUT that is SRC itself, by its name or through a link, is refused and SRC stays as it was.
TEST_F(CliOutputTest, OutputThatIsTheSourceIsRefused) {
  const std::string src = Path("song.mp3");
  // Each ReadFixture call returns bytes that live until the end of the full statement, long enough
  // for write to use the pointer.
  std::ofstream(src, std::ios::binary)
      .write(reinterpret_cast<const char*>(decodetest::ReadFixture("export_stereo_44k_3s.mp3").data()),
             static_cast<std::streamsize>(decodetest::ReadFixture("export_stereo_44k_3s.mp3").size()));
  // The target is relative and resolves from the link's own directory, so it names the song.mp3
  // beside it.
  ASSERT_EQ(::symlink("song.mp3", Path("link.mp3").c_str()), 0);
  const auto before = ReadAll(src);
  for (const std::string& out : {src, Path("link.mp3")}) {
    for (const std::string& args :
         {"export --start-ms 0 --end-ms 100 " + src + " " + out, "waveform --width 5 " + src + " " + out}) {
      SCOPED_TRACE(args);
      const auto run = RunCli(args);
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find("It is the file being read"), std::string::npos) << run.err;
    }
  }
  // Compared once, after all four runs, so damage done by any of them shows here.
  EXPECT_EQ(ReadAll(src), before);
}

// What the engine answers with a neutral result (an empty WAV, a blank chart) is no success of the
// command: it fails with one line, and writes nothing.
TEST_F(CliOutputTest, NothingToExportOrDrawIsAFailure) {
  const std::string out = Path("out");
  const std::string song = DataPath("export_stereo_44k_3s.mp3");
  const std::string text = DataPath("README.md");
  struct Case {
    std::string args;
    std::string told;
  };
  // These command lines parse correctly, so they must end with status 1 and not the usage status
  // 2. The reversed range, 1500 to 1000, is one of them: each number is valid by itself.
  for (const Case& c : {Case{"export --start-ms 0 --end-ms 100 " + text + " " + out, "cannot decode " + text},
                        Case{"export --start-ms 1500 --end-ms 1000 " + song + " " + out,
                             "the end (1000 ms) lies before the start (1500 ms)"},
                        Case{"waveform --width 5 " + text + " " + out, "cannot decode " + text}}) {
    SCOPED_TRACE(c.args);
    const auto run = RunCli(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.told), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(Exists(out));
  }
  // An empty range is still a range.
  EXPECT_EQ(RunCli("export --start-ms 1000 --end-ms 1000 " + song + " " + out).status, 0);
}

TEST(CliChartExportTest, BadCommandLinesGiveTheUsage) {
  const std::string src = DataPath("levels_silence.mp3");
  // Every element has to be a std::string for the list's type to be deduced, hence the explicit
  // constructions where nothing is concatenated. The cases cover missing arguments, numbers that
  // are malformed or out of range (1000001 is refused for width and height alike), an unknown
  // option, and --columns combined with an OUT or a height.
  for (const std::string& args :
       {std::string("waveform"), "waveform " + src + " out.png", "waveform --width 0 " + src + " out.png",
        "waveform --width x " + src + " out.png", "waveform --width 5 --height -1 " + src + " out.png",
        std::string("waveform --columns --width 5"), "waveform --columns --width 5 " + src + " out.png",
        "waveform --columns --width 5 --height 9 " + src, "waveform --width 1000001 " + src + " o.png",
        "waveform --width 5 --height 1000001 " + src + " o.png",
        "waveform --width 5 --frobnicate " + src + " o.png", std::string("export"),
        "export --start-ms 0 " + src + " o.wav", "export --start-ms 0 --end-ms 1.5 " + src + " o.wav",
        "export --start-ms 0 --end-ms 99999999999 " + src + " o.wav",
        "export --start-ms 0 --end-ms 10 " + src, std::string("export --end-ms")}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(RunCli(args).status, 2);
  }
}

}  // namespace
