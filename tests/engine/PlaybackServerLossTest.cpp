// The output without a server, when the server dies mid-play, when it stops answering and when it
// is restarted. Runs as its own process: it points PULSE_SERVER at servers of its own and never
// touches the shared test server.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "AudioChannel.h"
#include "AudioLibrary.h"
#include "DefaultSink.h"
#include "PlaybackTestSupport.h"

namespace {

using AudioLib::detail::CreatePlaybackChannel;
using playback_test::PatternDecoder;
using playback_test::Sleep;
using Clock = std::chrono::steady_clock;

bool HavePulseaudio() { return std::system("command -v pulseaudio >/dev/null 2>&1") == 0; }
double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }
constexpr std::uint64_t kSecondBytes = 44100 * 4;

// Waits up to `seconds` for done().
template <class Done>
bool WaitFor(Done done, double seconds) {
  const auto t0 = Clock::now();
  while (!done()) {
    if (Since(t0) > seconds) return false;
    Sleep(10);
  }
  return true;
}

TEST(PlaybackServerLossTest, InitFailsAtOnceWithoutAServer) {
  ::setenv("PULSE_SERVER", "unix:/nonexistent/brevanto/native", 1);
  const auto t0 = Clock::now();
  EXPECT_FALSE(AudioLib::Init(-1, 44100, 0, nullptr, nullptr));
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 1.0);
  EXPECT_FALSE(AudioLib::Init(-1, 44100, 0, nullptr, nullptr));
  EXPECT_EQ(CreatePlaybackChannel(std::make_unique<PatternDecoder>(44100, 2, 44100)), nullptr);
  EXPECT_TRUE(AudioLib::Stop());
  EXPECT_TRUE(AudioLib::Free());
}

TEST(PlaybackServerLossTest, ChannelsReportStoppedWhenTheServerDies) {
  if (!HavePulseaudio()) GTEST_SKIP() << "pulseaudio is not installed";
  playback_test::PrivateServer server;
  ASSERT_TRUE(server.Started());
  ::setenv("PULSE_SERVER", server.Address().c_str(), 1);
  ASSERT_TRUE(AudioLib::Init(-1, 44100, 0, nullptr, nullptr));

  auto playing = CreatePlaybackChannel(std::make_unique<PatternDecoder>(44100, 2, 44100 * 10));
  auto paused = CreatePlaybackChannel(std::make_unique<PatternDecoder>(44100, 2, 44100 * 10));
  ASSERT_TRUE(playing && paused);
  ASSERT_TRUE(playing->Play(false));
  ASSERT_TRUE(paused->Play(false));
  Sleep(300);
  ASSERT_TRUE(paused->Pause());
  EXPECT_EQ(playing->IsActive(), AudioLib::kActivePlaying);

  server.Kill();
  const auto t0 = Clock::now();
  while (
      (playing->IsActive() != AudioLib::kActiveStopped || paused->IsActive() != AudioLib::kActiveStopped) &&
      std::chrono::duration<double>(Clock::now() - t0).count() < 3.0)
    Sleep(10);
  EXPECT_EQ(playing->IsActive(), AudioLib::kActiveStopped);
  EXPECT_EQ(paused->IsActive(), AudioLib::kActiveStopped);

  // Every call stays harmless.
  EXPECT_LE(playing->PositionBytes(), playing->LengthBytes());
  EXPECT_FALSE(playing->Play(false));
  EXPECT_FALSE(playing->Play(true));
  EXPECT_FALSE(playing->Pause());
  EXPECT_TRUE(playing->Stop());
  EXPECT_TRUE(playing->SetPositionBytes(44100 * 4));
  EXPECT_EQ(playing->PositionBytes(), 44100u * 4);
  // The place kept for later is a whole sample frame, as a seek with a server lands on one.
  for (const std::uint64_t unaligned : {44100u * 4 + 1, 44100u * 4 + 3, 44100u * 8 + 2}) {
    EXPECT_TRUE(playing->SetPositionBytes(unaligned));
    EXPECT_EQ(playing->PositionBytes(), unaligned / 4 * 4) << "seek to " << unaligned;
  }
  EXPECT_TRUE(playing->SetPositionBytes(playing->LengthBytes() + 7));
  EXPECT_EQ(playing->PositionBytes(), playing->LengthBytes());
  EXPECT_TRUE(playing->SetRate(48000.0f));
  EXPECT_EQ(CreatePlaybackChannel(std::make_unique<PatternDecoder>(44100, 2, 44100)), nullptr);
  EXPECT_TRUE(AudioLib::Stop());
  EXPECT_FALSE(AudioLib::Init(-1, 44100, 0, nullptr, nullptr));  // the server is gone for good
  EXPECT_TRUE(AudioLib::Free());
  EXPECT_EQ(paused->IsActive(), AudioLib::kActiveStopped);
  playing.reset();
  paused.reset();
}

// A stopped server answers nothing: a call that needs its answer gives up after 2 s, later calls
// do not wait again, and once the server goes on the channel plays from where it was sent.
TEST(PlaybackServerLossTest, AStoppedServerHoldsNoCallAndPlaybackGoesOnAfterIt) {
  if (!HavePulseaudio()) GTEST_SKIP() << "pulseaudio is not installed";
  playback_test::PrivateServer server;
  ASSERT_TRUE(server.Started());
  ::setenv("PULSE_SERVER", server.Address().c_str(), 1);
  ASSERT_TRUE(AudioLib::Init(-1, 44100, 0, nullptr, nullptr));
  auto ch = CreatePlaybackChannel(std::make_unique<PatternDecoder>(44100, 2, 44100 * 20));
  ASSERT_TRUE(ch);
  ASSERT_TRUE(ch->Play(false));
  ASSERT_TRUE(WaitFor([&] { return ch->PositionBytes() > 0; }, 3.0));
  EXPECT_EQ(AudioLib::GetOutputStatus(), AudioLib::OutputStatus::Ready);

  server.Suspend();
  struct ResumeAtExit {
    playback_test::PrivateServer& server;
    ~ResumeAtExit() { server.Resume(); }
  } resumeAtExit{server};
  auto t0 = Clock::now();
  EXPECT_TRUE(ch->SetPositionBytes(8 * kSecondBytes));
  EXPECT_LT(Since(t0), 2.5);
  EXPECT_EQ(AudioLib::GetOutputStatus(), AudioLib::OutputStatus::NotAnswering);
  EXPECT_EQ(ch->PositionBytes(), 8 * kSecondBytes);
  EXPECT_EQ(ch->IsActive(), AudioLib::kActivePlaying);
  // The server is known not to answer: nothing waits for it again.
  t0 = Clock::now();
  EXPECT_TRUE(ch->SetPositionBytes(5 * kSecondBytes));
  EXPECT_TRUE(ch->Pause());
  EXPECT_EQ(ch->IsActive(), AudioLib::kActivePaused);
  EXPECT_TRUE(ch->Play(false));
  EXPECT_TRUE(AudioLib::Init(-1, 44100, 0, nullptr, nullptr));  // still connected
  auto other = CreatePlaybackChannel(std::make_unique<PatternDecoder>(44100, 2, 44100));
  EXPECT_TRUE(other);
  EXPECT_LT(Since(t0), 0.5);
  EXPECT_EQ(ch->PositionBytes(), 5 * kSecondBytes);

  server.Resume();
  EXPECT_TRUE(WaitFor([] { return AudioLib::GetOutputStatus() == AudioLib::OutputStatus::Ready; }, 3.0));
  EXPECT_TRUE(WaitFor([&] { return ch->PositionBytes() > 5 * kSecondBytes + kSecondBytes / 4; }, 3.0))
      << "at " << ch->PositionBytes() / double(kSecondBytes) << " s";
  EXPECT_EQ(ch->IsActive(), AudioLib::kActivePlaying);
  // A pause asked for while the stream was pending holds once it is made.
  EXPECT_TRUE(ch->Pause());
  const std::uint64_t held = ch->PositionBytes();
  Sleep(300);
  EXPECT_EQ(ch->PositionBytes(), held);
  ch.reset();
  other.reset();
  EXPECT_TRUE(AudioLib::Free());
}

// The sink's queries give up on a stopped server too, with the neutral answers, and leave no
// answer to come into a query that is gone.
TEST(PlaybackServerLossTest, SinkQueriesGiveUpOnAStoppedServer) {
  if (!HavePulseaudio()) GTEST_SKIP() << "pulseaudio is not installed";
  playback_test::PrivateServer server;
  ASSERT_TRUE(server.Started());
  ::setenv("PULSE_SERVER", server.Address().c_str(), 1);
  auto sink = AudioLib::SinkConnection::Connect();
  ASSERT_TRUE(sink);
  const std::optional<AudioLib::SinkLine> line = sink->DefaultSink();
  ASSERT_TRUE(line);
  server.Suspend();
  const auto t0 = Clock::now();
  EXPECT_FALSE(sink->DefaultSink());
  EXPECT_FALSE(sink->SetMute(*line, true));
  EXPECT_FALSE(sink->SetVolume(*line, 0.5));
  EXPECT_LT(Since(t0), 2.5);
  server.Resume();
  EXPECT_TRUE(WaitFor([&] { return sink->DefaultSink().has_value(); }, 3.0));
}

// A server that was killed and started again at the same address: Init connects anew, and a
// channel whose stream died plays on the new server from where it stopped.
TEST(PlaybackServerLossTest, InitConnectsToARestartedServerAndChannelsPlayAgain) {
  if (!HavePulseaudio()) GTEST_SKIP() << "pulseaudio is not installed";
  playback_test::PrivateServer server;
  ASSERT_TRUE(server.Started());
  ::setenv("PULSE_SERVER", server.Address().c_str(), 1);
  ASSERT_TRUE(AudioLib::Init(-1, 44100, 0, nullptr, nullptr));
  auto ch = CreatePlaybackChannel(std::make_unique<PatternDecoder>(44100, 2, 44100 * 20));
  ASSERT_TRUE(ch);
  ASSERT_TRUE(ch->Play(false));
  ASSERT_TRUE(WaitFor([&] { return ch->PositionBytes() > kSecondBytes / 2; }, 3.0));

  server.Kill();
  ASSERT_TRUE(WaitFor([&] { return ch->IsActive() == AudioLib::kActiveStopped; }, 3.0));
  EXPECT_EQ(AudioLib::GetOutputStatus(), AudioLib::OutputStatus::None);
  const std::uint64_t stoppedAt = ch->PositionBytes();
  EXPECT_FALSE(ch->Play(false));
  EXPECT_FALSE(AudioLib::Init(-1, 44100, 0, nullptr, nullptr));

  ASSERT_TRUE(server.Restart());
  EXPECT_TRUE(AudioLib::Init(-1, 44100, 0, nullptr, nullptr));
  EXPECT_EQ(AudioLib::GetOutputStatus(), AudioLib::OutputStatus::Ready);
  ASSERT_TRUE(ch->Play(false));
  EXPECT_TRUE(WaitFor([&] { return ch->PositionBytes() > stoppedAt + kSecondBytes / 4; }, 3.0));
  EXPECT_GE(ch->PositionBytes(), stoppedAt);
  EXPECT_EQ(ch->IsActive(), AudioLib::kActivePlaying);
  ASSERT_TRUE(ch->Play(true));  // and from the start
  EXPECT_LT(ch->PositionBytes(), kSecondBytes / 2);
  auto fresh = CreatePlaybackChannel(std::make_unique<PatternDecoder>(44100, 2, 44100));
  EXPECT_TRUE(fresh);
  ch.reset();
  fresh.reset();
  EXPECT_TRUE(AudioLib::Free());
}

}  // namespace
