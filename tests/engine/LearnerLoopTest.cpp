// The learner's loop on the media object: a sentence heard N times with a silence after each,
// then the next one; an A-B range of given times heard N times, then playback going on. What
// the test server's sink plays is recorded, so the silences are heard, not inferred.
// Needs PULSE_SERVER (scripts/test sets it); skips otherwise.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "AudioLibrary.h"
#include "MediaTestSupport.h"
#include "PlaybackTestSupport.h"
#include "TAudioMedia.h"

namespace {

using mediatest::RunEvents;
using mediatest::WaitUntil;

constexpr const char* kTone = "mpeg1_l3_mono_44k_10s.mp3";  // a steady tone, 10527 ms
// Half-second lines from 1 s on: [1000, 1499], [1500, 1999], [2000, 2499], ...
constexpr const char* kLrc = "[00:01.00]a\n[00:01.50]b\n[00:02.00]c\n[00:02.50]d\n[00:03.00]e\n";

// Loud and silent stretches of a stereo 44.1 kHz recording in ms, from its first sound on;
// silences shorter than 40 ms (a busy machine's underruns) do not count.
std::vector<std::pair<bool, int>> Stretches(const std::vector<std::int16_t>& samples) {
  constexpr std::size_t kWindow = 441 * 2;  // 10 ms
  std::vector<bool> loud;
  for (std::size_t i = 0; i + kWindow <= samples.size(); i += kWindow) {
    int peak = 0;
    for (std::size_t j = i; j < i + kWindow; ++j) peak = std::max(peak, std::abs(int{samples[j]}));
    loud.push_back(peak > 500);
  }
  std::vector<std::pair<bool, int>> runs;
  std::size_t i = 0;
  while (i < loud.size() && !loud[i]) ++i;
  for (; i < loud.size(); ++i) {
    if (runs.empty() || runs.back().first != loud[i])
      runs.emplace_back(loud[i], 10);
    else
      runs.back().second += 10;
  }
  // Fold short silences into the sound around them.
  std::vector<std::pair<bool, int>> folded;
  for (const auto& run : runs) {
    if (!run.first && run.second < 40 && !folded.empty()) {
      folded.back().second += run.second;
    } else if (!folded.empty() && folded.back().first == run.first) {
      folded.back().second += run.second;
    } else {
      folded.push_back(run);
    }
  }
  return folded;
}

class LearnerLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("PULSE_SERVER") == nullptr) GTEST_SKIP() << "no test sound server (PULSE_SERVER unset)";
    ASSERT_TRUE(AudioLib::Init(-1, 44100, 0, nullptr, nullptr));
  }

  static std::unique_ptr<TAudioMedia> PausedAt(std::int32_t ms) {
    auto media = mediatest::MakeMedia(kTone, kLrc);
    media->Open();
    media->Play();
    EXPECT_TRUE(WaitUntil([&] { return media->GetPlayState() == 0; }, 2000));
    media->TogglePause();
    // The first sample of millisecond ms of the mono 16-bit tone.
    media->SetBytePosition(static_cast<std::int32_t>((std::int64_t{ms} * 441 + 9) / 10 * 2));
    return media;
  }
};

TEST_F(LearnerLoop, SentenceThreeTimesWithAPauseAfterEachThenTheNextSentence) {
  auto media = PausedAt(1000);
  media->SetRepeatPlan(3, 100);
  media->SetSentenceRepeat(true);
  playback_test::PipeRecorder recorder;
  ASSERT_TRUE(recorder.IsOpen());
  media->TogglePause();
  // Three plays of 500 ms, each followed by 500 ms of silence, then the next sentence.
  RunEvents(3300);
  EXPECT_TRUE(media->GetSentenceRepeat());
  const std::int32_t position = media->GetPositionMs();
  EXPECT_GE(position, 1500);
  EXPECT_LT(position, 2000) << "the next sentence is the one repeated now";
  const auto runs = Stretches(recorder.Samples());
  ASSERT_GE(runs.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(runs[i].first, i % 2 == 0) << "stretch " << i;
    EXPECT_NEAR(runs[i].second, 500, 80) << "stretch " << i << (runs[i].first ? " (sound)" : " (silence)");
  }
}

TEST_F(LearnerLoop, ResumingInThePauseGoesOnAtOnce) {
  auto media = PausedAt(1000);
  media->SetRepeatPlan(2, 300);  // 1.5 s of silence after each play
  media->SetSentenceRepeat(true);
  media->TogglePause();
  ASSERT_TRUE(WaitUntil([&] { return media->InRepeatPause(); }, 1500));
  EXPECT_EQ(media->GetPlayState(), 1);
  media->TogglePause();  // the listener has spoken
  EXPECT_FALSE(media->InRepeatPause());
  EXPECT_EQ(media->GetPlayState(), 0);
  RunEvents(150);
  EXPECT_GE(media->GetPositionMs(), 1000);
  EXPECT_LT(media->GetPositionMs(), 1400) << "back at the sentence's start for its second play";
}

// A click on the chart (a byte seek) in the pause after a play goes where it was clicked and
// plays on there: the loop's planned return to the sentence's start does not take it back, and
// the repeat of the sentence it left ends.
TEST_F(LearnerLoop, AByteSeekInThePauseIsNotUndoneByTheLoop) {
  auto media = PausedAt(1000);
  media->SetRepeatPlan(3, 300);  // 1.5 s of silence after each play
  media->SetSentenceRepeat(true);
  media->TogglePause();
  ASSERT_TRUE(WaitUntil([&] { return media->InRepeatPause(); }, 1500));
  media->SetBytePosition(std::int64_t{6000} * 441 / 10 * 2);  // 6 s of the mono 16-bit tone
  EXPECT_FALSE(media->InRepeatPause());
  EXPECT_EQ(media->GetPlayState(), 0);
  EXPECT_FALSE(media->GetSentenceRepeat());
  RunEvents(1800);  // past the pause that was planned
  EXPECT_GE(media->GetPositionMs(), 6000);
}

TEST_F(LearnerLoop, ABRangeTwiceThenPlaybackGoesOn) {
  auto media = PausedAt(0);
  media->SetRepeatPlan(2, 0);
  media->SetABRange(2600, 2000);  // the marks in either order
  EXPECT_EQ(media->GetABState(), 2);
  EXPECT_EQ(media->GetABStartMs(), 2000);
  EXPECT_EQ(media->GetABEndMs(), 2600);
  EXPECT_NEAR(media->GetPositionMs(), 2000, 5) << "the range starts at once";
  media->TogglePause();
  RunEvents(700);
  EXPECT_EQ(media->GetABState(), 2);
  EXPECT_LT(media->GetPositionMs(), 2600) << "back at A for the second play";
  ASSERT_TRUE(WaitUntil([&] { return media->GetPositionMs() > 2700; }, 1500));
  EXPECT_EQ(media->GetABState(), 0) << "heard twice: the loop is over";
}

TEST_F(LearnerLoop, EndlessWithoutAPauseIsThePlainRepeat) {
  auto media = PausedAt(1000);
  media->SetRepeatPlan(0, 0);
  media->SetSentenceRepeat(true);
  media->TogglePause();
  // The plain repeat jumps back at the last tick before the end, again and again.
  RunEvents(2000);
  EXPECT_TRUE(media->GetSentenceRepeat());
  EXPECT_GE(media->GetPositionMs(), 1000);
  EXPECT_LT(media->GetPositionMs(), 1500);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the object's timers run through the event loop
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
