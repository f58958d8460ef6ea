// The output without a server and when the server dies mid-play. Runs as its own process: it points
// PULSE_SERVER at servers of its own and never touches the shared test server.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "AudioChannel.h"
#include "AudioLibrary.h"
#include "PlaybackTestSupport.h"

namespace {

using AudioLib::detail::CreatePlaybackChannel;
using playback_test::PatternDecoder;
using playback_test::Sleep;
using Clock = std::chrono::steady_clock;

bool HavePulseaudio() { return std::system("command -v pulseaudio >/dev/null 2>&1") == 0; }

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

}  // namespace
