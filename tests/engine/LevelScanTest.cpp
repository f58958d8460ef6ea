// The level scan: the onset rule over synthetic level sequences, the choosing pass over onset
// lists (the rules' own examples among them), the measuring pass over speech with known pauses,
// and `brevanto-cli scan`, also as an LRC file.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioHandle.h"
#include "AudioLibrary.h"
#include "ChannelTimes.h"
#include "LRCHandle.h"
#include "MediaTestSupport.h"
#include "TMemoryStream.h"
#include "TScanThread.h"
#include "TestSupport.h"

namespace {

constexpr std::uint32_t kQuiet = 326;  // the loudest quiet level
constexpr std::uint32_t kLoud = 327;

// A level sequence: runs of steps, each loud or quiet.
struct LevelRun {
  bool loud;
  int steps;
};

std::vector<TPauseOnset> OnsetsOf(const std::vector<LevelRun>& runs) {
  TOnsetCounter counter;
  for (const LevelRun& run : runs)
    for (int i = 0; i < run.steps; ++i) counter.Step(run.loud ? kLoud : kQuiet, kQuiet);
  return counter.TakeOnsets();
}

// Onsets every periodMs from firstMs to lastMs, each after the same pause.
std::vector<TPauseOnset> Every(int firstMs, int periodMs, int lastMs, int quietSteps) {
  std::vector<TPauseOnset> onsets;
  for (int t = firstMs; t <= lastMs; t += periodMs) onsets.push_back({t, quietSteps});
  return onsets;
}

TEST(LevelScanOnsets, OnsetRuleOverLevelSequences) {
  struct Row {
    const char* what;
    std::vector<LevelRun> runs;
    std::vector<TPauseOnset> expected;
  };
  const Row rows[] = {
      {"every step quiet", {{false, 500}}, {}},
      {"loud start, one pause of 2 steps", {{true, 10}, {false, 2}, {true, 10}}, {}},
      // Pauses of 3 steps or fewer are no onsets on their own, but they add up to one.
      {"short pauses add up to an onset",
       {{true, 10}, {false, 2}, {true, 10}, {false, 2}, {true, 5}},
       {{480, 5}}},
      // The count starts at 1: 3 quiet steps after a loud start make 4, enough for the next loud one.
      {"loud start, then 3 quiet steps", {{true, 10}, {false, 3}, {true, 1}}, {{260, 4}}},
      {"quiet start: the first loud step", {{false, 49}, {true, 10}}, {{980, 50}}},
      // The worked example: an onset at 1000 ms after 30 quiet steps.
      {"onset at 1000 ms after 30 quiet steps", {{true, 21}, {false, 29}, {true, 30}}, {{1000, 30}}},
      // A loud step at a count of 3 records nothing and keeps it; one more quiet step makes 4.
      {"short gaps add up", {{true, 5}, {false, 2}, {true, 3}, {false, 1}, {true, 4}}, {{220, 4}}},
      {"count restarts at 0 after an onset",
       {{false, 10}, {true, 5}, {false, 3}, {true, 5}, {false, 4}, {true, 1}},
       {{200, 11}, {540, 7}}},
  };
  for (const Row& row : rows) EXPECT_EQ(OnsetsOf(row.runs), row.expected) << row.what;
}

TEST(LevelScanOnsets, EitherChannelLoudMakesTheStepLoud) {
  for (const auto& [left, right] :
       {std::pair{kLoud, kQuiet}, std::pair{kQuiet, kLoud}, std::pair{65535u, 65535u}}) {
    TOnsetCounter counter;
    for (int i = 0; i < 10; ++i) counter.Step(0, 0);
    counter.Step(left, right);
    ASSERT_EQ(counter.Onsets().size(), 1u) << left << " " << right;
    EXPECT_EQ(counter.Onsets()[0], (TPauseOnset{200, 11}));
  }
}

// Onset times count the step's real length: at 11025 Hz a 20 ms step is 220 samples, 19.955 ms,
// and counting 20 ms a step had put an onset 30 minutes in 4.1 s late. Where a step is exactly
// 20 ms nothing changes.
TEST(LevelScanOnsets, OnsetTimesCountTheRealStepLength) {
  struct Row {
    const char* what;
    std::uint32_t stepBytes;
    std::uint64_t bytesPerSecond;
    std::int32_t expectedMs;
  };
  const Row rows[] = {
      {"44100 Hz stereo: 882 samples", 882 * 4, 44100 * 4, 1800000},
      {"11025 Hz mono: 220 samples", 220 * 2, 11025 * 2, 1795918},
      {"11025 Hz stereo: 220 samples", 220 * 4, 11025 * 4, 1795918},
      {"8000 Hz mono: 160 samples", 160 * 2, 8000 * 2, 1800000},
  };
  for (const Row& row : rows) {
    TOnsetCounter counter(row.stepBytes, row.bytesPerSecond);
    for (int i = 0; i < 90000; ++i) counter.Step(kQuiet, kQuiet);
    counter.Step(kLoud, kQuiet);
    ASSERT_EQ(counter.Onsets().size(), 1u) << row.what;
    EXPECT_EQ(counter.Onsets()[0], (TPauseOnset{row.expectedMs, 90001})) << row.what;
  }
}

TEST(LevelScanChoice, ChoosingPass) {
  struct Row {
    const char* what;
    std::vector<TPauseOnset> onsets;
    std::vector<std::int32_t> expected;
  };
  const Row rows[] = {
      {"no onsets", {}, {}},
      {"one onset at 1000 ms after 30 quiet steps", {{1000, 30}}, {800}},
      {"the first start is not below 0", {{100, 30}}, {0}},
      // Every 3 s after long pauses: the ones 3 s after a choice are passed over, the next chosen.
      {"every 3 s after 30 quiet steps",
       Every(1000, 3000, 31000, 30),
       {800, 6800, 12800, 18800, 24800, 30800}},
      // Every 3 s after 12 quiet steps: nothing at once; at 22 s the forced split takes 7 s (the
      // earliest of equal pauses 5 s after 1 s), at 28 s it takes 13 s.
      {"every 3 s after 12 quiet steps", Every(1000, 3000, 28000, 12), {920, 6920, 12920}},
      {"a long pause beats the candidate", {{0, 50}, {6000, 12}, {8000, 30}}, {0, 7800}},
      {"spacing of exactly 5000 ms is enough", {{0, 30}, {5000, 30}}, {0, 4800}},
      {"a pause of 9 steps waits for the forced split", {{0, 30}, {6000, 9}, {25000, 9}}, {0, 5940}},
      {"exactly 20000 ms forces nothing", {{0, 30}, {6000, 12}, {20000, 12}}, {0}},
      {"just past 20000 ms forces the longest pause",
       {{0, 30}, {6000, 12}, {12000, 20}, {16000, 14}, {20020, 12}},
       {0, 11880}},
      {"the forced split skips onsets within 5000 ms",
       {{0, 30}, {3000, 24}, {6000, 10}, {21000, 10}},
       {0, 5940}},
  };
  for (const Row& row : rows) EXPECT_EQ(ChooseSentenceStarts(row.onsets), row.expected) << row.what;
}

TEST(LevelScanChoice, ItemsReachToTheNextStart) {
  const std::vector<TLyricItem> items = MakeSentenceItems({340, 5480, 11280});
  ASSERT_EQ(items.size(), 3u);
  const std::int32_t ends[] = {5479, 11279, 2147483646};
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].EndMs, ends[i]);
    EXPECT_EQ(items[i].Text, "");
    EXPECT_EQ(items[i].TimeText, "");
    EXPECT_EQ(items[i].Mark, 0);
  }
  EXPECT_EQ(items[1].StartMs, 5480);
  EXPECT_TRUE(MakeSentenceItems({}).empty());
}

// The measuring pass over a fixture, measured as the media object measures it.
struct Scan {
  std::vector<TPauseOnset> onsets;
  std::vector<std::int32_t> starts;
};

Scan ScanFixture(const std::string& name) {
  const TMemoryStream data(mediatest::ReadFixture(name));
  const TAudioHandle channel(CreateScanChannel(data));
  EXPECT_TRUE(channel) << name;
  const AudioLib::Handle h = channel.Get();
  Scan scan;
  scan.onsets = MeasurePauseOnsets(h, AudioLib::ChannelLengthMs(h), AudioLib::ChannelStepBytes(h));
  scan.starts = ChooseSentenceStarts(scan.onsets);
  return scan;
}

const TPauseOnset* OnsetNear(const Scan& scan, std::int32_t ms) {
  for (const TPauseOnset& onset : scan.onsets)
    if (std::abs(onset.OnsetTimeMs - ms) <= 60) return &onset;
  return nullptr;
}

std::int32_t StartOf(const TPauseOnset& onset) { return onset.OnsetTimeMs - onset.QuietSteps / 3 * 20; }

// Three sentences at 0.5, 6.5 and 12.5 s after pauses of more than 1.5 s: each starts a sentence
// at once, a third of its pause early.
TEST(LevelScanFixtures, LongPausesStartSentencesAtOnce) {
  const Scan scan = ScanFixture("speech_long_pauses.mp3");
  ASSERT_EQ(scan.starts.size(), 3u);
  const std::int32_t speech[] = {500, 6500, 12500};
  for (int i = 0; i < 3; ++i) {
    const TPauseOnset* onset = OnsetNear(scan, speech[i]);
    ASSERT_NE(onset, nullptr) << speech[i];
    EXPECT_EQ(scan.starts[i], StartOf(*onset)) << speech[i];
    if (i > 0) {
      EXPECT_GE(onset->QuietSteps, 75) << speech[i];  // 1.5 s and more
    }
  }
  // Word gaps inside the sentences are onsets too, but none after a long pause.
  EXPECT_GT(scan.onsets.size(), 3u);
}

// Eight sentences with pauses of 0.3 s and one of 0.44 s before the onset at 12.32 s: the first
// starts a sentence; past 20 s the forced split takes the longest pause.
TEST(LevelScanFixtures, ShortPausesSplitAtTheLongestPause) {
  const Scan scan = ScanFixture("speech_short_pauses.mp3");
  ASSERT_EQ(scan.starts.size(), 2u);
  const TPauseOnset* first = OnsetNear(scan, 500);
  const TPauseOnset* longest = OnsetNear(scan, 12320);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(longest, nullptr);
  EXPECT_EQ(scan.starts[0], StartOf(*first));
  EXPECT_EQ(scan.starts[1], StartOf(*longest));
  for (const TPauseOnset& onset : scan.onsets)
    if (onset.OnsetTimeMs > 600) {
      EXPECT_LT(onset.QuietSteps, 25) << onset.OnsetTimeMs;
    }
}

TEST(LevelScanFixtures, SilenceAndSteadySoundFindNothing) {
  for (const char* name :
       {"levels_silence.mp3", "levels_square_fullscale.mp3", "mpeg1_l3_mono_44k_10s.mp3"}) {
    const Scan scan = ScanFixture(name);
    EXPECT_TRUE(scan.onsets.empty()) << name;
    EXPECT_TRUE(scan.starts.empty()) << name;
  }
}

// Every MPEG fixture, its levels read in chunks on several threads (chunks small enough that the
// short files take many), gives the onsets and sentence starts of the scan on one thread, item for
// item; so does the module, which is read on one thread whatever the layout.
TEST(LevelScanFixtures, ChunkedReadingsScanAsOneThreadDoes) {
  std::vector<std::string> names = {"module_square.mod"};
  for (const std::string& name : testsupport::MpegFixtureNames()) names.push_back(name);
  ASSERT_GT(names.size(), 20u);
  int chunked = 0;
  for (const std::string& name : names) {
    const TMemoryStream data(mediatest::ReadFixture(name));
    const auto measure = [&](TWaveReadLayout layout) {
      const TAudioHandle channel(CreateScanChannel(data));
      const AudioLib::Handle h = channel.Get();
      return MeasurePauseOnsets(h, AudioLib::ChannelLengthMs(h), AudioLib::ChannelStepBytes(h), nullptr,
                                layout);
    };
    const std::vector<TPauseOnset> alone = measure({1});
    for (const TWaveReadLayout& layout :
         {TWaveReadLayout{2, 1}, TWaveReadLayout{3, 7}, TWaveReadLayout{4, 0, 5}, TWaveReadLayout{8, 0, 1},
          TWaveReadLayout{}}) {
      SCOPED_TRACE(name + " threads " + std::to_string(layout.Threads) + " chunk " +
                   std::to_string(layout.ChunkReadings) + " smallest " +
                   std::to_string(layout.MinChunkReadings));
      const TAudioHandle channel(CreateScanChannel(data));
      chunked += ReadLevelsInChunks(channel.Get(), layout).has_value() ? 1 : 0;
      const std::vector<TPauseOnset> onsets = measure(layout);
      EXPECT_EQ(onsets, alone);
      EXPECT_EQ(ChooseSentenceStarts(onsets), ChooseSentenceStarts(alone));
    }
  }
  EXPECT_GT(chunked, 60);  // the clean fixtures do take the chunked path
}

TEST(LevelScanFixtures, BadHandlesAndStops) {
  // A handle of 0 is not active: one counted step, no onset.
  EXPECT_TRUE(MeasurePauseOnsets(0, 10000, 3528).empty());

  const TMemoryStream data(mediatest::ReadFixture("speech_long_pauses.mp3"));
  const TAudioHandle channel(CreateScanChannel(data));
  ASSERT_TRUE(channel);
  EXPECT_THROW(MeasurePauseOnsets(channel.Get(), 18000, 0), std::domain_error);
  std::atomic<bool> stop{true};
  EXPECT_THROW(MeasurePauseOnsets(channel.Get(), 18000, 882, &stop), EScanStopped);

  const TMemoryStream text(std::vector<std::uint8_t>(4000, 'x'));
  EXPECT_EQ(CreateScanChannel(text), 0u);
}

TEST(LevelScanCli, PrintsTheStartsOneALine) {
  for (const char* name : {"speech_long_pauses.mp3", "speech_short_pauses.mp3", "levels_silence.mp3"}) {
    const Scan scan = ScanFixture(name);
    std::string expected;
    for (const std::int32_t start : scan.starts) expected += std::to_string(start) + "\n";
    const testsupport::CliResult run = testsupport::RunCli({"scan", mediatest::DataPath(name)});
    EXPECT_EQ(run.status, 0) << name;
    EXPECT_EQ(run.out, expected) << name;
    EXPECT_EQ(run.err, "") << name;
  }
}

TEST(LevelScanCli, UnreadableAndUndecodableFiles) {
  const testsupport::CliResult missing =
      testsupport::RunCli({"scan", mediatest::DataPath("no_such_file.mp3")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  ASSERT_FALSE(missing.err.empty());
  EXPECT_EQ(missing.err.find('\n'), missing.err.size() - 1);  // one line

  const testsupport::CliResult text =
      testsupport::RunCli({"scan", mediatest::DataPath("lyrics_crlf_gbk.lrc")});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, "");

  EXPECT_EQ(testsupport::RunCli({"scan"}).status, 2);
}

// The LRC file holds one line per found start, "[mm:ss.xx]" and nothing after it, and reads back
// as the program reads LRC files to the same starts in hundredths, with empty texts. An earlier
// file of that name is replaced.
TEST(LevelScanCli, WritesTheStartsAsAnLrcFileToFillIn) {
  for (const char* name : {"speech_five_sentences.mp3", "speech_short_pauses.mp3"}) {
    const Scan scan = ScanFixture(name);
    ASSERT_FALSE(scan.starts.empty()) << name;
    testsupport::ScratchDir dir;
    const std::string lrc = dir.Path("song.lrc");
    testsupport::WriteText(lrc, "[00:01.00]an earlier file\r\n");
    const testsupport::CliResult run = testsupport::RunCli({"scan", "--lrc", lrc, mediatest::DataPath(name)});
    EXPECT_EQ(run.status, 0) << name << ": " << run.err;
    EXPECT_EQ(run.out, "") << name;
    EXPECT_EQ(run.err, "") << name;

    std::string expected;
    for (const std::int32_t start : scan.starts) {
      char tag[32];
      std::snprintf(tag, sizeof tag, "[%02d:%02d.%02d]\r\n", start / 60000, start / 1000 % 60,
                    start % 1000 / 10);
      expected += tag;
    }
    EXPECT_EQ(testsupport::ReadText(lrc), expected) << name;
    TLyricHandle store;
    store.LoadFromText(testsupport::ReadText(lrc));
    ASSERT_EQ(store.Count(), static_cast<int>(scan.starts.size())) << name;
    for (int i = 0; i < store.Count(); ++i) {
      EXPECT_EQ(store.GetItem(i).StartMs, scan.starts[static_cast<std::size_t>(i)] / 10 * 10)
          << name << " " << i;
      EXPECT_EQ(store.GetItem(i).Text, "") << name << " " << i;
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"song.lrc"}) << name;
  }
}

// Written whole or not at all: a file without sentences, a target that is the source itself and
// one in a missing folder fail on one line and leave what was there as it was.
TEST(LevelScanCli, AnLrcFileIsWrittenWholeOrNotAtAll) {
  testsupport::ScratchDir dir;
  const std::string src = dir.Path("speech.mp3");
  testsupport::CopyFixture("speech_long_pauses.mp3", src);
  const std::string silence = mediatest::DataPath("levels_silence.mp3");
  const std::string lrc = dir.Path("song.lrc");
  testsupport::WriteText(lrc, "kept");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"scan", "--lrc", lrc, silence}, 1, "brevanto-cli scan: no sentence found in " + silence + "\n"},
      {{"scan", "--lrc", src, src},
       1,
       "brevanto-cli scan: Cannot create file \"" + src + "\". It is the file being read\n"},
      {{"scan", "--lrc", dir.Path("missing/song.lrc"), src}, 1, "brevanto-cli scan: Cannot create file"},
      {{"scan", src, "--lrc"}, 2, "brevanto-cli scan: --lrc needs a value\n"},
      {{"scan", "--lrc", lrc, src, src}, 2, "brevanto-cli scan: expected one SRC\n"},
  };
  for (const Case& c : cases) {
    const testsupport::CliResult run = testsupport::RunCli(c.args);
    EXPECT_EQ(run.status, c.status) << c.args[2] << ": " << run.err;
    EXPECT_EQ(run.err.compare(0, c.err.size(), c.err), 0) << run.err;
    EXPECT_EQ(testsupport::ReadText(lrc), "kept");
    EXPECT_EQ(testsupport::ReadAll(src), testsupport::ReadFixture("speech_long_pauses.mp3"));
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"song.lrc", "speech.mp3"}));
  }
}

}  // namespace
