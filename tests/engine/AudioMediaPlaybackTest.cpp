// The media object playing through the test run's sound server: transport and positions, the
// sentence moves, both repeat modes with their ticks, show marks, speed, loop and the update
// callback. Positions are checked within the tick's resolution, or exactly on a paused object.
// Needs PULSE_SERVER (scripts/test sets it); skips otherwise.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ApplicationException.h"
#include "AudioLibrary.h"
#include "MediaTestSupport.h"
#include "TAudioMedia.h"
#include "TTessaroTimer.h"
#include "WavExport.h"

namespace {

using mediatest::RunEvents;
using mediatest::WaitUntil;

constexpr const char* kTone = "mpeg1_l3_mono_44k_10s.mp3";  // 10527 ms
constexpr std::int32_t kLengthMs = 10527;
// Lines [1000, 2999], [3000, 4999], [5000, 6999], [7000, 8999], [9000, 2147483646].
constexpr const char* kLrc =
    "[00:01.00]one\n[00:03.00]two\n[00:05.00]three\n[00:07.00]four\n[00:09.00]five\n";
constexpr std::int32_t kTolMs = 100;  // the clock runs on between a seek and the next read

class MediaPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("PULSE_SERVER") == nullptr) GTEST_SKIP() << "no test sound server (PULSE_SERVER unset)";
    ASSERT_TRUE(AudioLib::Init(-1, 44100, 0, nullptr, nullptr));
  }

  // Opened over the tone with kLrc (or lrc) and playing.
  std::unique_ptr<TAudioMedia> Playing(const std::string& lrc = kLrc) {
    auto media = mediatest::MakeMedia(kTone, lrc);
    media->Open();
    media->Play();
    EXPECT_TRUE(WaitUntil([&] { return media->GetPlayState() == 0; }, 2000));
    return media;
  }

  // A byte seek, which no repeat rule sees.
  static void ByteSeek(TAudioMedia& media, std::int32_t ms) {
    media.SetBytePosition(
        static_cast<std::int32_t>(AudioLib::ChannelSeconds2Bytes(media.GetChannel(), ms / 1000.0)));
  }

  // A and B taken by the A-B key at byte-sought positions.
  static void SetAB(TAudioMedia& media, std::int32_t aMs, std::int32_t bMs) {
    ByteSeek(media, aMs);
    media.CycleABRepeat();
    ByteSeek(media, bMs);
    media.CycleABRepeat();
    ASSERT_EQ(media.GetABState(), 2);
  }

  // What a repeat table's row does at a position: a seek by time, or a byte seek followed by a key
  // press, a tick that jumps (waited for), or 100 ms in which no tick may jump.
  enum Event { kCycle, kSeek, kTickJumps, kNoJumpFor100Ms, kSentenceRepeatOn, kSentenceRepeatOff };
  static void Apply(TAudioMedia& media, Event event, std::int32_t ms) {
    if (event == kSeek) {
      media.SetPositionMs(ms);
      return;
    }
    ByteSeek(media, ms);
    switch (event) {
      case kCycle: media.CycleABRepeat(); break;
      case kTickJumps: EXPECT_TRUE(WaitForJump(media, ms)); break;
      case kNoJumpFor100Ms: RunEvents(100); break;
      case kSentenceRepeatOn: media.SetSentenceRepeat(true); break;
      case kSentenceRepeatOff: media.SetSentenceRepeat(false); break;
      case kSeek: break;
    }
  }

  // A byte seek to the first sample of millisecond ms of the mono 16-bit tone, where the position
  // reads exactly ms; no repeat rule sees it.
  static void ExactSeek(TAudioMedia& media, std::int32_t ms) {
    media.SetBytePosition(static_cast<std::int32_t>((std::int64_t{ms} * 441 + 9) / 10 * 2));
    ASSERT_EQ(media.GetPositionMs(), ms);
  }

  // Waits for a tick's jump away from fromMs (within two ticks); false when none came.
  static bool WaitForJump(TAudioMedia& media, std::int32_t fromMs) {
    return WaitUntil(
        [&] {
          const std::int32_t p = media.GetPositionMs();
          return p < fromMs - 50 || p > fromMs + 450;
        },
        450);
  }
};

#define EXPECT_POS(media, ms) EXPECT_NEAR((media).GetPositionMs(), (ms), kTolMs)

// Opened while the output had no server, the object gets its playback stream at the first Play
// once there is one again; its length and times are the same throughout.
TEST_F(MediaPlayback, OpenedWithoutAServerPlaysOnceThereIsOne) {
  ASSERT_TRUE(AudioLib::Free());
  ASSERT_EQ(AudioLib::GetOutputStatus(), AudioLib::OutputStatus::None);
  auto media = mediatest::MakeMedia(kTone, kLrc);
  media->Open();
  EXPECT_EQ(media->GetChannel(), 0u);
  EXPECT_EQ(media->GetLengthMs(), kLengthMs);
  media->Play();  // still none: silent, no stream
  EXPECT_EQ(media->GetChannel(), 0u);
  EXPECT_EQ(media->GetPlayState(), 2);

  ASSERT_TRUE(AudioLib::Init(-1, 44100, 0, nullptr, nullptr));
  media->Play();
  EXPECT_NE(media->GetChannel(), 0u);
  EXPECT_TRUE(WaitUntil([&] { return media->GetPositionMs() > 200; }, 3000));
  EXPECT_EQ(media->GetPlayState(), 0);
  EXPECT_EQ(media->GetLengthMs(), kLengthMs);
  const AudioLib::Handle channel = media->GetChannel();
  media->PlayFromStart(0);
  EXPECT_EQ(media->GetChannel(), channel);  // made once
}

TEST_F(MediaPlayback, TransportAndPositions) {
  auto media = mediatest::MakeMedia(kTone, kLrc);
  EXPECT_EQ(media->Open(), 0);
  const AudioLib::Handle channel = media->GetChannel();
  ASSERT_NE(channel, 0u);
  EXPECT_EQ(media->Open(), 0);
  EXPECT_EQ(media->GetChannel(), channel);  // a second Open changes nothing
  EXPECT_FALSE(media->IsScanning());        // lyrics were loaded: no scan

  EXPECT_EQ(media->GetPlayState(), 2);
  EXPECT_EQ(media->GetLengthMs(), kLengthMs);
  EXPECT_EQ(media->GetNinthMs(), kLengthMs / 9);
  EXPECT_EQ(media->GetFrequency(), 44100);
  EXPECT_EQ(media->BytesToMs(88200), 1000);  // mono 16-bit
  EXPECT_EQ(media->BytesToMs(-88200), -1000);
  media->SetPositionMs(2000);  // refused while stopped
  EXPECT_EQ(media->GetPositionMs(), 0);

  media->Play();
  EXPECT_TRUE(media->GetTimer().IsRunning());
  ASSERT_TRUE(WaitUntil([&] { return media->GetPlayState() == 0; }, 2000));
  media->SetPositionMs(3000);
  EXPECT_POS(*media, 3000);
  EXPECT_NEAR(media->GetBytePosition(), 3 * 88200, kTolMs * 88);
  EXPECT_EQ(media->GetCurrentText(), "two");

  media->TogglePause();
  EXPECT_EQ(media->GetPlayState(), 1);
  const std::int32_t paused = media->GetPositionMs();
  RunEvents(300);
  EXPECT_NEAR(media->GetPositionMs(), paused, 5);  // the paused position, still readable
  EXPECT_TRUE(media->GetTimer().IsRunning());      // pausing leaves the timer on
  media->TogglePause();
  EXPECT_EQ(media->GetPlayState(), 0);

  media->Stop();
  EXPECT_EQ(media->GetPlayState(), 2);
  EXPECT_EQ(media->GetPositionMs(), 0);
  EXPECT_FALSE(media->GetTimer().IsRunning());
  EXPECT_EQ(media->GetCurrentText(), "");  // the line at 0: none
  media->TogglePause();                    // nothing while stopped
  EXPECT_EQ(media->GetPlayState(), 2);

  media->PlayFromStart(12345);
  ASSERT_TRUE(WaitUntil([&] { return media->GetPlayState() == 0; }, 2000));
  EXPECT_POS(*media, 0);
}

TEST_F(MediaPlayback, SeekBoundsAndTheEndOfTheFile) {
  auto media = Playing();
  media->SetPositionMs(4000);
  media->SetPositionMs(-1);
  EXPECT_POS(*media, 4000);
  media->SetPositionMs(kLengthMs + 1);
  EXPECT_POS(*media, 4000);
  media->SetPositionMs(kLengthMs - 300);
  EXPECT_POS(*media, kLengthMs - 300);
  // Played to its end: stopped, position 0, seeks refused until Play.
  ASSERT_TRUE(WaitUntil([&] { return media->GetPlayState() == 2; }, 3000));
  EXPECT_EQ(media->GetPositionMs(), 0);
  media->SetPositionMs(2000);
  EXPECT_EQ(media->GetPositionMs(), 0);
  EXPECT_TRUE(media->GetTimer().IsRunning());  // the end does not stop the timer
  media->PlayFromStart(0);
  ASSERT_TRUE(WaitUntil([&] { return media->GetPlayState() == 0; }, 2000));
  media->SetPositionMs(2000);
  EXPECT_POS(*media, 2000);

  // The length itself is accepted.
  media->SetPositionMs(kLengthMs);
  EXPECT_TRUE(WaitUntil([&] { return media->GetPlayState() == 2; }, 2000));
}

// Past 2^31 and 2^32 bytes of decoded audio (3 h 23 min and 6 h 46 min of 44.1 kHz stereo) the
// seek by time and the byte positions keep their high bits, playing and paused.
TEST_F(MediaPlayback, PositionsPastFourGiBOfAudio) {
  const std::vector<std::uint8_t> piece = mediatest::ReadFixture("export_stereo_44k_3s.mp3");  // 3030 ms
  std::vector<std::uint8_t> book;
  book.reserve(piece.size() * 8400);
  for (int i = 0; i < 8400; ++i) book.insert(book.end(), piece.begin(), piece.end());  // 7 h 4 min
  const std::string lrc = "[00:00.00]all\n";  // no level scan over seven hours
  TAudioMedia media(std::make_unique<TMemoryStream>(std::move(book)),
                    std::make_unique<TMemoryStream>(lrc.data(), lrc.size()));
  media.Open();
  ASSERT_GT(media.GetLengthMs(), 7 * 3600000);
  media.Play();
  ASSERT_TRUE(WaitUntil([&] { return media.GetPlayState() == 0; }, 2000));

  constexpr std::int64_t kBytesPerSecond = 176400;
  for (const std::int32_t ms : {12200000, 25000000}) {  // past 2^31 bytes, past 2^32
    media.SetPositionMs(ms);
    EXPECT_POS(media, ms);
    EXPECT_NEAR(media.GetBytePosition(), ms * kBytesPerSecond / 1000, kTolMs * kBytesPerSecond / 1000);
  }
  media.TogglePause();
  for (const std::int64_t bytes : {std::int64_t{2147483648}, std::int64_t{4410000000}}) {
    media.SetBytePosition(bytes);
    EXPECT_EQ(media.GetBytePosition(), bytes);
    EXPECT_EQ(media.GetPositionMs(), bytes * 1000 / kBytesPerSecond);
    EXPECT_EQ(media.BytesToMs(bytes), bytes * 1000 / kBytesPerSecond);
  }
}

TEST_F(MediaPlayback, JumpToNinth) {
  struct Row {
    std::int32_t n;
    std::int32_t expectedMs;  // -1: no seek
  };
  // 10527 x (n - 1) / 9, to the nearest.
  const Row rows[] = {{1, 0}, {5, 4679}, {9, 9357}, {0, -1}, {11, -1}, {-3, -1}};
  auto media = Playing();
  for (const Row& row : rows) {
    media->SetPositionMs(2000);
    media->JumpToNinth(row.n);
    EXPECT_POS(*media, row.expectedMs < 0 ? 2000 : row.expectedMs) << "n = " << row.n;
  }
}

enum TSentenceMove { kReplay, kPrevious, kNext };

void Move(TAudioMedia& media, TSentenceMove move) {
  switch (move) {
    case kReplay: media.ReplaySentence(); break;
    case kPrevious: media.PreviousSentence(); break;
    case kNext: media.NextSentence(); break;
  }
}

TEST_F(MediaPlayback, SentenceMoves) {
  struct Row {
    const char* what;
    std::int32_t fromMs;
    TSentenceMove move;
    std::int32_t expectedMs;
  };
  const Row rows[] = {
      {"replay in no sentence seeks to 0", 500, kReplay, 0},
      {"replay in a line", 5600, kReplay, 5000},
      {"replay at a line's start", 7000, kReplay, 7000},
      {"previous in the first line seeks to 0", 1500, kPrevious, 0},
      {"previous in a later line", 5600, kPrevious, 3000},
      {"previous in the last line", 9500, kPrevious, 7000},
      {"previous in no sentence seeks to 0", 500, kPrevious, 0},
      {"next in a line", 3500, kNext, 5000},
      {"next in the line before the last", 7100, kNext, 9000},
      {"next in the last line does not move", 9500, kNext, 9500},
      {"next in no sentence does not move", 500, kNext, 500},
  };
  auto media = Playing();
  for (const Row& row : rows) {
    media->SetPositionMs(row.fromMs);
    Move(*media, row.move);
    EXPECT_POS(*media, row.expectedMs) << row.what;
  }
}

// Paused, where the position stands still, a move lands on the first millisecond of its line, so
// the line shown is the one moved to.
TEST_F(MediaPlayback, SentenceMovesLandOnTheFirstMillisecondOfTheLine) {
  struct Row {
    const char* what;
    std::int32_t fromMs;
    TSentenceMove move;
    std::int32_t expectedMs;
    const char* text;
  };
  const Row rows[] = {
      {"next in a line", 3500, kNext, 5000, "three"},
      {"next from a line's last millisecond", 4999, kNext, 5000, "three"},
      {"previous in a line", 5600, kPrevious, 3000, "two"},
      {"replay in a line", 6999, kReplay, 5000, "three"},
  };
  auto media = Playing();
  media->TogglePause();
  ASSERT_EQ(media->GetPlayState(), 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ExactSeek(*media, row.fromMs);
    Move(*media, row.move);
    EXPECT_EQ(media->GetPositionMs(), row.expectedMs);
    EXPECT_EQ(media->GetCurrentText(), row.text);
  }
}

TEST_F(MediaPlayback, SentenceMovesWithoutItemsDoNothing) {
  auto media = mediatest::MakeMedia(kTone, "[ti:only a header]\n");
  media->Open();
  media->Play();
  ASSERT_TRUE(WaitUntil([&] { return media->GetPlayState() == 0; }, 2000));
  media->SetPositionMs(5600);
  media->ReplaySentence();
  media->PreviousSentence();
  media->NextSentence();
  EXPECT_POS(*media, 5600);
}

// The A-B resets of sentence moves apply before the seek's own tests, also when it is refused.
TEST_F(MediaPlayback, SentenceMovesResetTheABRepeat) {
  auto media = Playing();
  SetAB(*media, 3200, 6000);
  media->SetPositionMs(9500);  // beyond B: off
  EXPECT_EQ(media->GetABState(), 0);

  SetAB(*media, 3200, 9800);
  ByteSeek(*media, 9500);
  media->NextSentence();  // to MaxInt: refused, but beyond B
  EXPECT_EQ(media->GetABState(), 0);
  EXPECT_POS(*media, 9500);

  SetAB(*media, 100, 9800);
  ByteSeek(*media, 500);
  media->NextSentence();  // in no sentence: no target, no reset
  EXPECT_EQ(media->GetABState(), 2);

  media->CycleABRepeat();  // 2 -> 0
  SetAB(*media, 3200, 9800);
  ByteSeek(*media, 3500);
  media->ReplaySentence();  // to 3000, before A
  EXPECT_EQ(media->GetABState(), 0);
  EXPECT_NEAR(media->GetABStartMs(), 3200, kTolMs);  // the points are kept
  EXPECT_NEAR(media->GetABEndMs(), 9800, kTolMs);
}

TEST_F(MediaPlayback, ABRepeat) {
  struct Row {
    const char* what;
    std::uint8_t fromState;
    std::int32_t aMs, bMs;  // positions of the A-B presses
    Event event;
    std::int32_t ms;  // position of the event
    std::uint8_t toState;
    std::int32_t expectedMs;  // position after the event; -1: not checked
  };
  const Row rows[] = {
      {"0, key: A := position", 0, 0, 0, kCycle, 4000, 1, 4000},
      {"1, key: B := position", 1, 2000, 0, kCycle, 4000, 2, 4000},
      {"2, key: off, A and B cleared", 2, 2000, 4000, kCycle, 5000, 0, 5000},
      {"1, seek before A: off", 1, 4000, 0, kSeek, 3000, 0, 3000},
      {"1, seek after A: kept", 1, 4000, 0, kSeek, 8000, 1, 8000},
      {"2, seek before A: off", 2, 4000, 6000, kSeek, 3000, 0, 3000},
      {"2, seek beyond B: off", 2, 4000, 6000, kSeek, 6500, 0, 6500},
      {"2, seek inside: kept", 2, 4000, 6000, kSeek, 5000, 2, 5000},
      {"2, tick 150 ms before B: back to A", 2, 4000, 6000, kTickJumps, 5850, 2, 4000},
      {"2, B before A: the tick's seek to A ends it", 2, 6000, 4000, kTickJumps, 3850, 0, 6000},
      {"1, sentence repeat, sentence starts before A: off", 1, 5500, 0, kSentenceRepeatOn, 5600, 0, -1},
      {"2, sentence repeat, sentence ends after B: off", 2, 5000, 6500, kSentenceRepeatOn, 5600, 0, -1},
      {"2, sentence repeat inside A-B: kept", 2, 4900, 7100, kSentenceRepeatOn, 5600, 2, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto media = Playing();
    if (row.fromState >= 1) {
      ByteSeek(*media, row.aMs);
      media->CycleABRepeat();
    }
    if (row.fromState == 2) {
      ByteSeek(*media, row.bMs);
      media->CycleABRepeat();
    }
    ASSERT_EQ(media->GetABState(), row.fromState);
    const std::int32_t a = media->GetABStartMs();
    const std::int32_t b = media->GetABEndMs();
    Apply(*media, row.event, row.ms);
    if (row.event == kSentenceRepeatOn) {
      EXPECT_TRUE(media->GetSentenceRepeat());
    }
    EXPECT_EQ(media->GetABState(), row.toState);
    if (row.expectedMs >= 0) {
      EXPECT_POS(*media, row.expectedMs);
    }
    if (row.event == kCycle) {
      const std::int32_t at = media->GetPositionMs();
      if (row.toState == 1) {
        EXPECT_NEAR(media->GetABStartMs(), at, kTolMs);
      } else if (row.toState == 2) {
        EXPECT_NEAR(media->GetABEndMs(), at, kTolMs);
      } else {
        EXPECT_EQ(media->GetABStartMs(), 0);
        EXPECT_EQ(media->GetABEndMs(), 0);
      }
    } else {
      EXPECT_EQ(media->GetABStartMs(), a);  // turned off or not, the points stay
      EXPECT_EQ(media->GetABEndMs(), b);
    }
  }
}

TEST_F(MediaPlayback, ABKeyWorksOnlyWhilePlaying) {
  auto media = Playing();
  media->SetPositionMs(3000);
  media->SetSentenceRepeat(true);
  media->TogglePause();
  media->CycleABRepeat();
  EXPECT_EQ(media->GetABState(), 0);
  media->TogglePause();
  ASSERT_TRUE(WaitUntil([&] { return media->GetPlayState() == 0; }, 2000));
  media->CycleABRepeat();  // A set: sentence repeat off
  EXPECT_EQ(media->GetABState(), 1);
  EXPECT_FALSE(media->GetSentenceRepeat());
  media->Stop();
  media->CycleABRepeat();
  EXPECT_EQ(media->GetABState(), 1);
}

TEST_F(MediaPlayback, SentenceRepeat) {
  struct Row {
    const char* what;
    std::int32_t anchorMs;  // position when it is switched on
    Event event;
    std::int32_t ms;  // position of the event
    bool on;
    std::int32_t expectedMs;
  };
  const Row rows[] = {
      {"switched off", 5600, kSentenceRepeatOff, 5700, false, 5700},
      {"A-B key in state 0: off", 5600, kCycle, 5700, false, 5700},
      {"seek inside the anchor's sentence: on", 5600, kSeek, 6900, true, 6900},
      {"seek to the sentence's start: on", 5600, kSeek, 5000, true, 5000},
      {"seek before the anchor's sentence: off", 5600, kSeek, 4999, false, 4999},
      {"seek after the anchor's sentence: off", 5600, kSeek, 7000, false, 7000},
      // From 200 ms before the end on, the next tick jumps.
      {"tick 150 ms before the end: back to the start", 5600, kTickJumps, 6849, true, 5000},
      {"300 ms before the end: no jump for 100 ms", 5600, kNoJumpFor100Ms, 6549, true, 6649},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto media = Playing();
    media->SetPositionMs(row.anchorMs);
    media->SetSentenceRepeat(true);
    ASSERT_TRUE(media->GetSentenceRepeat());
    Apply(*media, row.event, row.ms);
    EXPECT_EQ(media->GetSentenceRepeat(), row.on);
    EXPECT_POS(*media, row.expectedMs);
  }
}

TEST_F(MediaPlayback, SentenceRepeatKeepsJumpingBackAndNeedsAPlayState) {
  auto media = Playing();
  media->SetPositionMs(2500);  // in [1000, 2999]
  media->SetSentenceRepeat(true);
  std::vector<std::int32_t> positions;
  media->SetOnUpdate([&](TMyInterfacedObject* sender) {
    EXPECT_EQ(sender, static_cast<TMyInterfacedObject*>(media.get()));
    positions.push_back(media->GetPositionMs());
  });
  RunEvents(1800);  // two rounds through the end of the sentence
  ASSERT_GE(positions.size(), 6u);
  int jumps = 0;
  for (std::size_t i = 1; i < positions.size(); ++i) {
    EXPECT_GE(positions[i], 1000 - kTolMs);
    EXPECT_LT(positions[i], 2999 - 200 + kTolMs);  // the callback sees the position after the jump
    if (positions[i] < positions[i - 1]) ++jumps;
  }
  EXPECT_GE(jumps, 1);
  media->SetOnUpdate({});

  // Stopped: switching it on changes nothing. Paused: the paused position is the anchor.
  media->SetSentenceRepeat(false);
  media->Stop();
  media->SetSentenceRepeat(true);
  EXPECT_FALSE(media->GetSentenceRepeat());
  media->Play();
  ASSERT_TRUE(WaitUntil([&] { return media->GetPlayState() == 0; }, 2000));
  media->SetPositionMs(7500);
  media->TogglePause();
  media->SetSentenceRepeat(true);
  EXPECT_TRUE(media->GetSentenceRepeat());
  media->SetPositionMs(8900);  // in the anchor's sentence [7000, 8999]: stays on
  EXPECT_TRUE(media->GetSentenceRepeat());
  media->SetPositionMs(6900);
  EXPECT_FALSE(media->GetSentenceRepeat());
}

// One tick of each repeat, driven by hand on a paused object so that the position is exact: it
// jumps back once the end is less than a tick away, so that playing on never passes the end, and
// not sooner.
TEST_F(MediaPlayback, RepeatTicksJumpBackOnTheLastTickBeforeTheEnd) {
  struct Row {
    const char* what;
    bool ab;                   // the A-B repeat over [4000, 6000], else the sentence [3000, 4999]
    std::int32_t beforeEndMs;  // the position at the tick, before B or the sentence's end
    bool jumps;
  };
  const Row rows[] = {
      {"A-B, 201 ms before B: no jump", true, 201, false},
      {"A-B, 200 ms before B: back to A", true, 200, true},
      {"A-B, 1 ms before B: back to A", true, 1, true},
      {"sentence, 201 ms before its end: no jump", false, 201, false},
      {"sentence, 200 ms before its end: back to its start", false, 200, true},
      {"sentence, at its end: back to its start", false, 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto media = Playing();
    std::int32_t startMs = 3000;
    std::int32_t endMs = 4999;
    if (row.ab) {
      SetAB(*media, 4000, 6000);
      startMs = media->GetABStartMs();
      endMs = media->GetABEndMs();
    } else {
      media->SetPositionMs(3500);
      media->SetSentenceRepeat(true);
    }
    media->TogglePause();
    ASSERT_EQ(media->GetPlayState(), 1);
    const std::int32_t at = endMs - row.beforeEndMs;
    ExactSeek(*media, at);
    media->TimerTick();
    EXPECT_NEAR(media->GetPositionMs(), row.jumps ? startMs : at, 1);
    EXPECT_EQ(media->GetABState(), row.ab ? 2 : 0);
    EXPECT_EQ(media->GetSentenceRepeat(), !row.ab);
  }
}

TEST_F(MediaPlayback, SentenceRepeatWithoutItemsNeverJumps) {
  auto media = Playing("[ti:only a header]\n");
  media->SetPositionMs(500);
  media->SetSentenceRepeat(true);
  ASSERT_TRUE(media->GetSentenceRepeat());
  RunEvents(600);
  EXPECT_POS(*media, 1100);
  EXPECT_TRUE(media->GetSentenceRepeat());
}

TEST_F(MediaPlayback, ShowMarks) {
  auto media = Playing();
  media->SetPositionMs(3500);
  EXPECT_EQ(media->GetCurrentText(), "two");
  EXPECT_TRUE(media->IsTextShown(true));
  EXPECT_TRUE(media->IsTextShown(false));

  media->SetTextShown(true, false);  // every mark cleared, all hidden
  EXPECT_FALSE(media->IsTextShown(true));
  EXPECT_FALSE(media->IsTextShown(false));
  EXPECT_EQ(media->GetCurrentText(), "");
  media->SetTextShown(false, true);  // this line shown again
  EXPECT_TRUE(media->IsTextShown(false));
  EXPECT_EQ(media->GetCurrentText(), "two");
  media->SetPositionMs(5500);
  EXPECT_EQ(media->GetCurrentText(), "");

  media->SetTextShown(true, true);
  EXPECT_EQ(media->GetCurrentText(), "three");
  media->SetTextShown(false, false);
  EXPECT_EQ(media->GetCurrentText(), "");

  media->Stop();
  EXPECT_TRUE(media->IsTextShown(false));  // stopped: always shown
  media->SetTextShown(true, false);        // and nothing changes
  EXPECT_TRUE(media->GetLyrics().ShowAll());
}

TEST_F(MediaPlayback, SpeedLoopAndFrequency) {
  auto media = mediatest::MakeMedia(kTone, kLrc);
  media->SetLoop(true);  // before Open: stored, not applied
  media->Open();
  EXPECT_TRUE(media->GetLoop());
  const auto flags = [&] {
    return AudioLib::ChannelFlags(media->GetChannel(), 0, 0) & AudioLib::kSampleLoop;
  };
  EXPECT_EQ(flags(), 0u);
  media->SetLoop(true);
  EXPECT_EQ(flags(), AudioLib::kSampleLoop);
  media->SetLoop(false);
  EXPECT_EQ(flags(), 0u);

  struct Row {
    std::int32_t step;
    std::int32_t hz;
  };
  for (const Row& row : {Row{12, 46500}, Row{0, 32100}, Row{10, 44100}}) {
    media->SetSpeedStep(row.step);
    EXPECT_EQ(media->GetFrequency(), row.hz) << row.step;
  }
}

// The tempo keeps the pitch and the rate: the frequency stays; percentages outside 50..150 are
// clamped; positions go on in the file's time line, and so does the sentence repeat, which plays
// the whole sentence at 70 % before it jumps back.
TEST_F(MediaPlayback, TempoKeepsTheRateAndTheTimeLine) {
  auto media = Playing();
  struct Row {
    std::int32_t asked;
    std::int32_t kept;
  };
  for (const Row& row : {Row{70, 70}, Row{20, 50}, Row{400, 150}, Row{100, 100}}) {
    media->SetTempoPercent(row.asked);
    EXPECT_EQ(media->GetTempoPercent(), row.kept) << row.asked;
    float tempo = 0;
    ASSERT_TRUE(AudioLib::ChannelGetAttribute(media->GetChannel(), AudioLib::kAttribTempo, &tempo));
    EXPECT_FLOAT_EQ(tempo, row.kept / 100.0f);
    EXPECT_EQ(media->GetFrequency(), 44100);
  }

  media->SetTempoPercent(70);
  media->SetPositionMs(2000);
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const double wall =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_NEAR(media->GetPositionMs(), 2000 + 0.7 * wall, 100);

  // The line of 00:03.00 up to 00:05.00, repeated: back at its start only at its end's
  // millisecond, never cut short by the slower pace, whatever the tick's phase.
  media->SetRepeatPlan(10, 0);
  media->SetPositionMs(4600);
  media->SetSentenceRepeat(true);
  for (int play = 0; play < 5; ++play) {
    SCOPED_TRACE(play);
    std::int32_t latest = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
          const std::int32_t ms = media->GetPositionMs();
          latest = ms < 4000 ? latest : std::max(latest, ms);
          return ms < 4000;
        },
        3000));
    EXPECT_GE(latest, 4985);
    media->SetPositionMs(4600 + 37 * play);
  }
}

TEST_F(MediaPlayback, UpdateCallbackEveryTickAlsoPausedAndItsFailures) {
  auto media = Playing();
  int updates = 0;
  media->SetOnUpdate([&](TMyInterfacedObject*) { ++updates; });
  RunEvents(1000);
  EXPECT_GE(updates, 4);
  EXPECT_LE(updates, 6);
  media->TogglePause();
  updates = 0;
  RunEvents(500);
  EXPECT_GE(updates, 2);

  std::vector<QObject*> senders;
  const TExceptionHandler previous =
      SetApplicationExceptionHandler([&](QObject* sender, std::exception_ptr) { senders.push_back(sender); });
  media->SetOnUpdate([&](TMyInterfacedObject*) {
    ++updates;
    throw std::runtime_error("update failed");
  });
  updates = 0;
  RunEvents(700);
  EXPECT_GE(updates, 2);
  EXPECT_EQ(senders.size(), static_cast<std::size_t>(updates));
  if (!senders.empty()) {
    EXPECT_EQ(senders[0], &media->GetTimer());
  }
  SetApplicationExceptionHandler(previous);

  media->Stop();
  updates = 0;
  RunEvents(500);
  EXPECT_EQ(updates, 0);
  EXPECT_FALSE(media->GetOnUpdate() == nullptr);
}

// What an export wrote: the two output streams, after what they held before.
struct Exported {
  bool result = false;
  std::vector<std::uint8_t> wav;
  std::string lrc;
  int asked = 0;
};

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

Exported Export(TAudioMedia& media, std::int32_t answer, const TLRCInfo& info) {
  Exported out;
  TMemoryStream wav;
  TMemoryStream lrc;
  wav.Write("pre", 3);  // the export appends at the streams' positions
  lrc.Write("pre", 3);
  out.result = media.ExportSegment(&wav, &lrc, info, [&](TTagComponent* sender) {
    ++out.asked;
    EXPECT_EQ(sender->Tag, 0);
    sender->Tag = answer;
  });
  EXPECT_EQ(std::string(wav.Bytes().begin(), wav.Bytes().begin() + 3), "pre");
  EXPECT_EQ(std::string(lrc.Bytes().begin(), lrc.Bytes().begin() + 3), "pre");
  out.wav.assign(wav.Bytes().begin() + 3, wav.Bytes().end());
  out.lrc.assign(lrc.Bytes().begin() + 3, lrc.Bytes().end());
  return out;
}

// The WAV of [startMs, endMs] of the tone, decoded on its own.
std::vector<std::uint8_t> ToneWav(std::int32_t startMs, std::int32_t endMs) {
  TMemoryStream source(mediatest::ReadFixture(kTone));
  return DecodeToWav(&source, startMs, endMs)->Bytes();
}

TEST_F(MediaPlayback, ExportSegment) {
  TLRCInfo info;
  info.Title = "Piece";
  enum Setup { kNoAB, kAOnly, kAB };
  struct Row {
    const char* what;
    Setup setup;
    std::int32_t answer;  // the tag Ask sets
    bool result;
    int asked;
    std::int32_t startMs, endMs;  // the exported range
    const char* firstLine;        // of the LRC text
  };
  // Played at 3500 ms, in [3000, 4999]; A at 2500, B at 7000.
  const Row rows[] = {
      {"no A-B: the current sentence", kNoAB, 2, true, 0, 3000, 4999, "[00:00.00]two"},
      {"A only: the current sentence", kAOnly, 2, true, 0, 3000, 4999, "[00:00.00]two"},
      {"A-B, answer 2: the range", kAB, 2, true, 1, 2500, 7000, "[00:00.00]one"},
      {"A-B, answer 1: the sentence", kAB, 1, true, 1, 3000, 4999, "[00:00.00]two"},
      {"A-B, answer 0: nothing", kAB, 0, false, 1, 0, 0, nullptr},
      {"A-B, answer 7: nothing", kAB, 7, false, 1, 0, 0, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto media = Playing();
    if (row.setup != kNoAB) {
      ByteSeek(*media, 2500);
      media->CycleABRepeat();
    }
    if (row.setup == kAB) {
      ByteSeek(*media, 7000);
      media->CycleABRepeat();
    }
    ByteSeek(*media, 3500);
    const std::int32_t a = media->GetABStartMs();
    const std::int32_t b = media->GetABEndMs();
    const Exported out = Export(*media, row.answer, info);
    EXPECT_EQ(out.result, row.result);
    EXPECT_EQ(out.asked, row.asked);
    // Asking pauses playback, whatever the answer.
    EXPECT_EQ(media->GetPlayState(), row.setup == kAB ? 1 : 0);
    if (!row.result) {
      EXPECT_TRUE(out.wav.empty());
      EXPECT_TRUE(out.lrc.empty());
      continue;
    }
    const std::int32_t start = row.setup == kAB && row.answer == 2 ? a : row.startMs;
    const std::int32_t end = row.setup == kAB && row.answer == 2 ? b : row.endMs;
    EXPECT_EQ(out.wav, ToneWav(start, end));
    ASSERT_GE(out.wav.size(), 44u);
    EXPECT_EQ(Le32(out.wav, 40), out.wav.size() - 44);
    EXPECT_GE(out.wav.size() - 44, static_cast<std::size_t>(end - start) * 88);
    // The sentence's text ends a millisecond before its audio; the A-B range uses B for both.
    const std::int32_t lrcEnd = row.answer == 2 && row.setup == kAB ? end : end - 1;
    EXPECT_EQ(out.lrc, media->GetLyrics().ExtractSegment(start, lrcEnd, info));
    EXPECT_NE(out.lrc.find("[Ti:Piece]"), std::string::npos);
    EXPECT_NE(out.lrc.find(row.firstLine), std::string::npos);
  }
}

TEST_F(MediaPlayback, ExportSegmentRefusals) {
  TLRCInfo info;
  TMemoryStream wav;
  TMemoryStream lrc;
  int asked = 0;
  const TAskEvent ask = [&](TTagComponent* sender) {
    ++asked;
    sender->Tag = 2;
  };

  auto media = Playing();
  SetAB(*media, 2500, 7000);
  EXPECT_FALSE(media->ExportSegment(nullptr, &lrc, info, ask));
  EXPECT_FALSE(media->ExportSegment(&wav, nullptr, info, ask));
  media->Stop();
  EXPECT_FALSE(media->ExportSegment(&wav, &lrc, info, ask));  // stopped

  auto empty = Playing("[ti:only a header]\n");
  EXPECT_FALSE(empty->ExportSegment(&wav, &lrc, info, ask));  // no lines

  TAudioMedia notOpen;
  EXPECT_FALSE(notOpen.ExportSegment(&wav, &lrc, info, ask));

  // No Ask handler: the tag stays 0, so nothing is exported.
  auto noAsk = Playing();
  SetAB(*noAsk, 2500, 7000);
  EXPECT_FALSE(noAsk->ExportSegment(&wav, &lrc, info, {}));
  EXPECT_EQ(noAsk->GetPlayState(), 1);

  EXPECT_EQ(asked, 0);
  EXPECT_EQ(wav.Size(), 0);
  EXPECT_EQ(lrc.Size(), 0);
}

}  // namespace
