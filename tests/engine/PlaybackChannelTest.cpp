// Playback against the test run's sound server: positions follow the clock, the transport calls,
// loop, rate, and what reaches the sink. Needs PULSE_SERVER (scripts/test sets it); skips otherwise.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "AudioChannel.h"
#include "AudioLibrary.h"
#include "PlaybackTestSupport.h"
#include "TestSupport.h"

namespace {

using AudioLib::detail::AudioChannel;
using AudioLib::detail::CreatePlaybackChannel;
using playback_test::PatternDecoder;
using playback_test::PatternSample;
using playback_test::Sleep;
using testsupport::ReadFixture;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRate = 44100;
constexpr double kBytesPerSecond = kRate * 4.0;
// The server falls behind the clock now and then, by a start that comes late or a few periods not
// played in time; a stalled, doubled or slowed position is off by several times this.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitized build runs several times slower, and so does the server's start after a Play.
constexpr double kTolerance = 0.180;  // seconds
#else
constexpr double kTolerance = 0.100;  // seconds
#endif

double Seconds(std::uint64_t bytes) { return static_cast<double>(bytes) / kBytesPerSecond; }
std::uint64_t Bytes(double seconds) { return static_cast<std::uint64_t>(seconds * kRate) * 4; }
double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Waits up to timeoutMs for the channel to report stopped.
bool WaitStopped(const std::function<std::uint32_t()>& isActive, int timeoutMs) {
  const auto t0 = Clock::now();
  while (isActive() != AudioLib::kActiveStopped) {
    if (Since(t0) * 1000 > timeoutMs) return false;
    Sleep(10);
  }
  return true;
}

// Holds a decoder's reads back at a set frame until opened, so the channel's data runs out while
// it is meant to play. Shared with the test: the decoder belongs to the channel.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  void Open() {
    std::lock_guard lock(mutex);
    open = true;
    opened.notify_all();
  }
};

// Opens the gate at the end of its scope; made after the channel, so that the gate opens before
// the channel's feeder, waiting inside the decoder, is joined.
struct GateOpenedAtExit {
  Gate& gate;
  ~GateOpenedAtExit() { gate.Open(); }
};

class GatedDecoder : public PatternDecoder {
 public:
  GatedDecoder(std::uint64_t frames, std::uint64_t gateFrame, std::shared_ptr<Gate> gate)
      : PatternDecoder(kRate, 2, frames), gateBytes_(gateFrame * 4), gate_(std::move(gate)) {}
  std::size_t Read(void* dst, std::size_t bytes) override {
    if (PositionBytes() >= gateBytes_) {
      // Bounded, so that a fault which keeps the test from opening the gate fails the test
      // instead of hanging the suite.
      std::unique_lock lock(gate_->mutex);
      gate_->opened.wait_for(lock, std::chrono::seconds(5), [&] { return gate_->open; });
    } else {
      bytes = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, gateBytes_ - PositionBytes()));
    }
    return PatternDecoder::Read(dst, bytes);
  }

 private:
  std::uint64_t gateBytes_;
  std::shared_ptr<Gate> gate_;
};

class PlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("PULSE_SERVER") == nullptr) GTEST_SKIP() << "no test sound server (PULSE_SERVER unset)";
    ASSERT_TRUE(AudioLib::Init(-1, 44100, 0, nullptr, nullptr));
  }

  static std::shared_ptr<AudioChannel> Make(double seconds, std::uint32_t rate = kRate) {
    return CreatePlaybackChannel(
        std::make_unique<PatternDecoder>(rate, 2, static_cast<std::uint64_t>(seconds * rate)));
  }
};

TEST_F(PlaybackTest, StartsStoppedAndAdvancesWithTheClock) {
  auto ch = Make(10);
  ASSERT_TRUE(ch);
  EXPECT_EQ(ch->IsActive(), AudioLib::kActiveStopped);
  EXPECT_EQ(ch->PositionBytes(), 0u);
  EXPECT_EQ(ch->LengthBytes(), Bytes(10));

  const auto t0 = Clock::now();
  ASSERT_TRUE(ch->Play(false));
  EXPECT_EQ(ch->IsActive(), AudioLib::kActivePlaying);
  for (int i = 0; i < 4; ++i) {
    Sleep(300);
    const std::uint64_t pos = ch->PositionBytes();
    EXPECT_NEAR(Seconds(pos), Since(t0), kTolerance) << "after " << Since(t0) << " s";
    EXPECT_EQ(pos % 4, 0u);
  }
}

TEST_F(PlaybackTest, PauseHoldsThePositionAndPlayResumes) {
  auto ch = Make(10);
  ASSERT_TRUE(ch);
  ASSERT_TRUE(ch->Play(false));
  Sleep(400);
  ASSERT_TRUE(ch->Pause());
  EXPECT_EQ(ch->IsActive(), AudioLib::kActivePaused);
  const std::uint64_t paused = ch->PositionBytes();
  EXPECT_NEAR(Seconds(paused), 0.4, kTolerance);
  Sleep(300);
  EXPECT_EQ(ch->PositionBytes(), paused);
  EXPECT_FALSE(ch->Pause());  // not playing

  const auto t0 = Clock::now();
  ASSERT_TRUE(ch->Play(false));
  EXPECT_EQ(ch->IsActive(), AudioLib::kActivePlaying);
  Sleep(400);
  EXPECT_NEAR(Seconds(ch->PositionBytes() - paused), Since(t0), kTolerance);
}

TEST_F(PlaybackTest, StopHoldsThePositionAndRestartReturnsToZero) {
  auto ch = Make(10);
  ASSERT_TRUE(ch);
  ASSERT_TRUE(ch->Play(false));
  Sleep(500);
  ASSERT_TRUE(ch->Stop());
  EXPECT_EQ(ch->IsActive(), AudioLib::kActiveStopped);
  const std::uint64_t stopped = ch->PositionBytes();
  EXPECT_NEAR(Seconds(stopped), 0.5, kTolerance);
  Sleep(300);
  EXPECT_EQ(ch->PositionBytes(), stopped);

  // Played again without restart it goes on from where it stopped.
  auto t0 = Clock::now();
  ASSERT_TRUE(ch->Play(false));
  Sleep(300);
  EXPECT_NEAR(Seconds(ch->PositionBytes() - stopped), Since(t0), kTolerance);

  t0 = Clock::now();
  ASSERT_TRUE(ch->Play(true));
  EXPECT_LT(Seconds(ch->PositionBytes()), kTolerance);
  Sleep(300);
  EXPECT_NEAR(Seconds(ch->PositionBytes()), Since(t0), kTolerance);
}

TEST_F(PlaybackTest, SeekLandsWhilePlayingAndWhilePaused) {
  auto ch = Make(10);
  ASSERT_TRUE(ch);
  ASSERT_TRUE(ch->Play(false));
  Sleep(200);
  auto t0 = Clock::now();
  ASSERT_TRUE(ch->SetPositionBytes(Bytes(5)));
  EXPECT_NEAR(Seconds(ch->PositionBytes()), 5.0, kTolerance);
  EXPECT_EQ(ch->IsActive(), AudioLib::kActivePlaying);
  Sleep(300);
  EXPECT_NEAR(Seconds(ch->PositionBytes()), 5.0 + Since(t0), kTolerance);

  ASSERT_TRUE(ch->Pause());
  ASSERT_TRUE(ch->SetPositionBytes(Bytes(2) + 3));  // rounded down to a whole sample frame
  EXPECT_EQ(ch->PositionBytes(), Bytes(2));
  EXPECT_EQ(ch->IsActive(), AudioLib::kActivePaused);
  Sleep(200);
  EXPECT_EQ(ch->PositionBytes(), Bytes(2));
  t0 = Clock::now();
  ASSERT_TRUE(ch->Play(false));
  Sleep(300);
  EXPECT_NEAR(Seconds(ch->PositionBytes()), 2.0 + Since(t0), kTolerance);

  ASSERT_TRUE(ch->SetPositionBytes(Bytes(99)));  // past the end: clamped to the length
  EXPECT_LE(ch->PositionBytes(), ch->LengthBytes());
}

TEST_F(PlaybackTest, EndOfDataStopsAtTheLengthAndPlayStartsOver) {
  auto ch = Make(0.3);
  ASSERT_TRUE(ch);
  ASSERT_TRUE(ch->Play(false));
  ASSERT_TRUE(WaitStopped([&] { return ch->IsActive(); }, 2000));
  EXPECT_EQ(ch->PositionBytes(), ch->LengthBytes());
  Sleep(100);
  EXPECT_EQ(ch->PositionBytes(), ch->LengthBytes());

  const auto t0 = Clock::now();
  ASSERT_TRUE(ch->Play(false));
  EXPECT_EQ(ch->IsActive(), AudioLib::kActivePlaying);
  Sleep(100);
  EXPECT_NEAR(Seconds(ch->PositionBytes()), Since(t0), kTolerance);
}

TEST_F(PlaybackTest, LoopFlagWrapsAtTheEnd) {
  auto ch = Make(0.5);
  ASSERT_TRUE(ch);
  EXPECT_EQ(ch->SetFlags(AudioLib::kSampleLoop, AudioLib::kSampleLoop), AudioLib::kSampleLoop);
  const auto t0 = Clock::now();
  ASSERT_TRUE(ch->Play(false));
  Sleep(800);
  EXPECT_EQ(ch->IsActive(), AudioLib::kActivePlaying);
  EXPECT_NEAR(Seconds(ch->PositionBytes()), Since(t0) - 0.5, kTolerance);
  Sleep(500);
  EXPECT_NEAR(Seconds(ch->PositionBytes()), Since(t0) - 1.0, kTolerance);

  // Without the flag the data already queued plays out, then the channel stops at its end.
  EXPECT_EQ(ch->SetFlags(0, AudioLib::kSampleLoop), 0u);
  ASSERT_TRUE(WaitStopped([&] { return ch->IsActive(); }, 3000));
  EXPECT_EQ(ch->PositionBytes(), ch->LengthBytes());
}

TEST_F(PlaybackTest, RateChangesHowFastThePositionAdvances) {
  auto ch = Make(20);
  ASSERT_TRUE(ch);
  ASSERT_TRUE(ch->SetRate(2.0f * kRate));
  EXPECT_EQ(ch->Rate(), 2.0f * kRate);
  EXPECT_EQ(ch->SampleRate(), kRate);  // the file's own rate is unchanged
  ASSERT_TRUE(ch->Play(false));
  Sleep(200);
  std::uint64_t p0 = ch->PositionBytes();
  auto t0 = Clock::now();
  Sleep(600);
  EXPECT_NEAR(Seconds(ch->PositionBytes() - p0), 2.0 * Since(t0), kTolerance);

  // Back to normal speed while playing.
  ASSERT_TRUE(ch->SetRate(static_cast<float>(kRate)));
  p0 = ch->PositionBytes();
  t0 = Clock::now();
  Sleep(600);
  EXPECT_NEAR(Seconds(ch->PositionBytes() - p0), Since(t0), kTolerance);

  EXPECT_FALSE(ch->SetRate(0.0f));
  EXPECT_FALSE(ch->SetRate(-5.0f));
  EXPECT_EQ(ch->Rate(), static_cast<float>(kRate));
}

// The server's buffer running dry is no state of the channel's: it is still playing, and goes on
// once data comes again.
TEST_F(PlaybackTest, AnUnderrunWhilePlayingReportsPlaying) {
  auto gate = std::make_shared<Gate>();
  // 0.5 s of data, more than the server's prebuffer, so playback starts before the data runs out.
  auto ch = CreatePlaybackChannel(std::make_unique<GatedDecoder>(kRate * 5, kRate / 2, gate));
  ASSERT_TRUE(ch);
  const GateOpenedAtExit openAtExit{*gate};
  const auto t0 = Clock::now();
  ASSERT_TRUE(ch->Play(false));
  // Only IsActive while the gate is shut: the feeder waits inside the decoder.
  int notPlaying = 0;
  double firstAt = 0;
  while (Since(t0) < 1.2) {
    if (ch->IsActive() != AudioLib::kActivePlaying && notPlaying++ == 0) firstAt = Since(t0);
    Sleep(20);
  }
  EXPECT_EQ(notPlaying, 0) << "first after " << firstAt << " s";
  gate->Open();
  const std::uint64_t resumed = ch->PositionBytes();
  EXPECT_NEAR(Seconds(resumed), 0.5, kTolerance);
  Sleep(500);
  EXPECT_EQ(ch->IsActive(), AudioLib::kActivePlaying);
  EXPECT_GT(Seconds(ch->PositionBytes() - resumed), 0.2);
}

// A decode in progress holds no query or control call: the feeder decodes outside the channel's
// control lock. The gate stays shut (the feeder inside the decoder) while they run; each would
// otherwise wait for the gate's own five seconds.
TEST_F(PlaybackTest, QueriesAndControlsDoNotWaitForADecode) {
  auto gate = std::make_shared<Gate>();
  auto ch = CreatePlaybackChannel(std::make_unique<GatedDecoder>(kRate * 5, kRate / 2, gate));
  ASSERT_TRUE(ch);
  const GateOpenedAtExit openAtExit{*gate};
  ASSERT_TRUE(ch->Play(false));
  Sleep(200);  // the feeder has reached the gate
  auto calls = std::async(std::launch::async, [&] {
    for (int i = 0; i < 3; ++i) {
      (void)ch->PositionBytes();
      EXPECT_EQ(ch->IsActive(), AudioLib::kActivePlaying);
      EXPECT_TRUE(ch->Pause());
      EXPECT_TRUE(ch->Play(false));
    }
    EXPECT_TRUE(ch->Stop());
  });
  EXPECT_EQ(calls.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  gate->Open();
  calls.wait();
}

// Every decoded frame reaches the sink once and in order, on a busy machine too.
TEST_F(PlaybackTest, RecordedSamplesAreTheDecodedSamples) {
  playback_test::PipeRecorder recorder;
  ASSERT_TRUE(recorder.IsOpen()) << "cannot read $BREVANTO_PULSE_PIPE";
  auto ch = Make(1.0);
  ASSERT_TRUE(ch);
  ASSERT_TRUE(ch->Play(false));
  ASSERT_TRUE(WaitStopped([&] { return ch->IsActive(); }, 10000));
  Sleep(300);
  const auto samples = recorder.Samples();
  const std::ptrdiff_t first = playback_test::FirstLoud(samples, 0);
  ASSERT_GE(first, 0) << "nothing was played";
  ASSERT_EQ(first % 2, 0) << "recording starts mid-frame";
  const std::uint64_t frames = kRate * 9 / 10;
  std::vector<std::int16_t> pattern;
  for (std::uint64_t f = 0; f < frames; ++f)
    for (std::uint32_t c = 0; c < 2; ++c) pattern.push_back(PatternSample(f, c));
  const auto heard = playback_test::CompareAcrossGaps(samples, static_cast<std::size_t>(first), pattern, 0);
  EXPECT_EQ(heard.compared, pattern.size());
  EXPECT_EQ(heard.mismatches, 0u) << "from frame " << heard.firstMismatch / 2;
}

// A stereo sine of a given frequency, half of full scale.
class ToneDecoder : public AudioLib::detail::AudioDecoder {
 public:
  ToneDecoder(double hz, std::uint64_t frames) : hz_(hz), frames_(frames) {}
  std::uint32_t SampleRate() const override { return kRate; }
  std::uint32_t Channels() const override { return 2; }
  std::uint64_t LengthBytes() const override { return frames_ * 4; }
  std::uint64_t PositionBytes() const override { return frame_ * 4; }
  bool SeekBytes(std::uint64_t pos) override {
    frame_ = std::min(pos / 4, frames_);
    return true;
  }
  std::size_t Read(void* dst, std::size_t bytes) override {
    auto* out = static_cast<std::int16_t*>(dst);
    std::size_t n = 0;
    for (; n < bytes / 4 && frame_ < frames_; ++n, ++frame_) {
      const auto v = static_cast<std::int16_t>(
          std::lrint(16384 * std::sin(2 * M_PI * hz_ * static_cast<double>(frame_) / kRate)));
      out[2 * n] = out[2 * n + 1] = v;
    }
    return n * 4;
  }

 private:
  double hz_;
  std::uint64_t frames_;
  std::uint64_t frame_ = 0;
};

// What a recording of a tone holds: its length (the server's silences of an underrun left out) and
// its frequency (from the rising zero crossings of the left channel).
struct ToneHeard {
  double seconds = 0;
  double hz = 0;
};
ToneHeard MeasureTone(const std::vector<std::int16_t>& stereo) {
  const std::size_t frames = stereo.size() / 2;
  std::size_t first = frames;
  std::size_t last = 0;
  for (std::size_t f = 0; f < frames; ++f)
    if (std::abs(stereo[2 * f]) > 1000) {
      first = std::min(first, f);
      last = f;
    }
  ToneHeard heard;
  if (first >= last) return heard;
  std::size_t silent = 0;
  std::size_t run = 0;
  std::vector<std::size_t> rises;
  for (std::size_t f = first; f <= last; ++f) {
    run = stereo[2 * f] == 0 && stereo[2 * f + 1] == 0 ? run + 1 : 0;
    if (run == 100) silent += 100;
    if (run > 100) ++silent;
    if (f > first && stereo[2 * (f - 1)] < 0 && stereo[2 * f] >= 0) rises.push_back(f);
  }
  heard.seconds = static_cast<double>(last + 1 - first - silent) / kRate;
  // Periods across a gap are no periods of the tone.
  double sum = 0;
  std::size_t periods = 0;
  for (std::size_t i = 1; i < rises.size(); ++i)
    if (const std::size_t d = rises[i] - rises[i - 1]; d < 2 * kRate / 440) {
      sum += static_cast<double>(d);
      ++periods;
    }
  if (periods > 0) heard.hz = kRate / (sum / static_cast<double>(periods));
  return heard;
}

// Slower keeps the pitch: a 440 Hz tone at 70 % lasts 1/0.7 as long and still sounds at 440 Hz.
TEST_F(PlaybackTest, TempoStretchesTheToneAndKeepsItsPitch) {
  for (const float tempo : {0.7f, 1.3f}) {
    SCOPED_TRACE(tempo);
    playback_test::PipeRecorder recorder;
    ASSERT_TRUE(recorder.IsOpen()) << "cannot read $BREVANTO_PULSE_PIPE";
    auto ch = CreatePlaybackChannel(std::make_unique<ToneDecoder>(440.0, kRate));
    ASSERT_TRUE(ch);
    ASSERT_TRUE(ch->SetTempo(tempo));
    EXPECT_EQ(ch->Tempo(), tempo);
    ASSERT_TRUE(ch->Play(false));
    ASSERT_TRUE(WaitStopped([&] { return ch->IsActive(); }, 10000));
    EXPECT_EQ(ch->PositionBytes(), ch->LengthBytes());
    Sleep(300);
    const ToneHeard heard = MeasureTone(recorder.Samples());
    EXPECT_NEAR(heard.seconds, 1.0 / tempo, 0.02 / tempo);
    EXPECT_NEAR(heard.hz, 440.0, 4.4);
  }
}

// Positions stay in the file's time line: at 70 % a second of listening moves on 0.7 s of the file.
TEST_F(PlaybackTest, PositionFollowsTheFileAtAnyTempo) {
  auto ch = Make(20);
  ASSERT_TRUE(ch);
  EXPECT_FALSE(ch->SetTempo(0.0f));
  EXPECT_FALSE(ch->SetTempo(10.0f));
  EXPECT_EQ(ch->Tempo(), 1.0f);
  ASSERT_TRUE(ch->SetTempo(0.7f));
  ASSERT_TRUE(ch->Play(false));
  Sleep(200);
  auto t0 = Clock::now();
  ASSERT_TRUE(ch->SetPositionBytes(Bytes(2)));
  EXPECT_NEAR(Seconds(ch->PositionBytes()), 2.0, kTolerance);
  Sleep(1000);
  EXPECT_NEAR(Seconds(ch->PositionBytes()), 2.0 + 0.7 * Since(t0), kTolerance);

  // A change while playing goes on from the heard place at the new tempo.
  std::uint64_t p0 = ch->PositionBytes();
  ASSERT_TRUE(ch->SetTempo(1.5f));
  EXPECT_NEAR(Seconds(ch->PositionBytes()), Seconds(p0), kTolerance);
  p0 = ch->PositionBytes();
  t0 = Clock::now();
  Sleep(600);
  EXPECT_NEAR(Seconds(ch->PositionBytes() - p0), 1.5 * Since(t0), kTolerance);

  // Paused, the tempo changes nothing of the place; back at 1 the clock rules again.
  ASSERT_TRUE(ch->Pause());
  p0 = ch->PositionBytes();
  ASSERT_TRUE(ch->SetTempo(1.0f));
  EXPECT_EQ(ch->PositionBytes(), p0);
  EXPECT_EQ(ch->IsActive(), AudioLib::kActivePaused);
  t0 = Clock::now();
  ASSERT_TRUE(ch->Play(false));
  Sleep(500);
  EXPECT_NEAR(Seconds(ch->PositionBytes() - p0), Since(t0), kTolerance);
}

// The loop wraps at 70 % as at 100 %, the stretcher's rest of the end heard before the start.
TEST_F(PlaybackTest, LoopWrapsAtATempo) {
  auto ch = Make(0.5);
  ASSERT_TRUE(ch);
  ch->SetFlags(AudioLib::kSampleLoop, AudioLib::kSampleLoop);
  ASSERT_TRUE(ch->SetTempo(0.5f));
  const auto t0 = Clock::now();
  ASSERT_TRUE(ch->Play(false));
  Sleep(1500);
  EXPECT_EQ(ch->IsActive(), AudioLib::kActivePlaying);
  EXPECT_NEAR(Seconds(ch->PositionBytes()), 0.5 * Since(t0) - 0.5, 2 * kTolerance);
  ch->SetFlags(0, AudioLib::kSampleLoop);
  ASSERT_TRUE(WaitStopped([&] { return ch->IsActive(); }, 4000));
  EXPECT_EQ(ch->PositionBytes(), ch->LengthBytes());
}

TEST_F(PlaybackTest, StopAllStopsEveryChannel) {
  auto a = Make(10);
  auto b = Make(10);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->Play(false));
  ASSERT_TRUE(b->Play(false));
  Sleep(300);
  ASSERT_TRUE(AudioLib::Stop());
  EXPECT_EQ(a->IsActive(), AudioLib::kActiveStopped);
  EXPECT_EQ(b->IsActive(), AudioLib::kActiveStopped);
  const std::uint64_t pa = a->PositionBytes();
  EXPECT_NEAR(Seconds(pa), 0.3, kTolerance);
  Sleep(200);
  EXPECT_EQ(a->PositionBytes(), pa);
}

TEST_F(PlaybackTest, FreeLeavesChannelsStoppedAndInitConnectsAgain) {
  auto ch = Make(10);
  ASSERT_TRUE(ch);
  ASSERT_TRUE(ch->Play(false));
  Sleep(300);
  ASSERT_TRUE(AudioLib::Free());
  EXPECT_EQ(ch->IsActive(), AudioLib::kActiveStopped);
  const std::uint64_t kept = ch->PositionBytes();
  EXPECT_NEAR(Seconds(kept), 0.3, kTolerance);
  EXPECT_FALSE(ch->Play(false));  // no output now
  EXPECT_FALSE(ch->Pause());
  EXPECT_TRUE(ch->Stop());
  EXPECT_EQ(CreatePlaybackChannel(std::make_unique<PatternDecoder>(kRate, 2, kRate)), nullptr);
  EXPECT_TRUE(AudioLib::Free());  // twice is harmless

  ASSERT_TRUE(AudioLib::Init(-1, 44100, 0, nullptr, nullptr));
  EXPECT_TRUE(AudioLib::Init(-1, 44100, 0, nullptr, nullptr));
  ASSERT_TRUE(ch->Play(false));  // the old channel plays on the new connection, from where it was
  Sleep(200);
  EXPECT_GT(ch->PositionBytes(), kept);
  EXPECT_EQ(ch->IsActive(), AudioLib::kActivePlaying);
}

TEST_F(PlaybackTest, MonoAndOtherRatesPlay) {
  auto ch = CreatePlaybackChannel(std::make_unique<PatternDecoder>(22050, 1, 22050 * 5));
  ASSERT_TRUE(ch);
  const auto t0 = Clock::now();
  ASSERT_TRUE(ch->Play(false));
  Sleep(400);
  EXPECT_NEAR(static_cast<double>(ch->PositionBytes()) / (22050 * 2), Since(t0), kTolerance);
  EXPECT_EQ(ch->PositionBytes() % 2, 0u);
}

// Through the public calls over a real MP3 in memory: what is heard is what a decoding handle gives.
TEST_F(PlaybackTest, PlaysAnMp3FromMemoryAsDecoded) {
  const auto file = ReadFixture("mpeg1_l3_stereo_44k_noinfo.mp3");
  ASSERT_FALSE(file.empty());
  const AudioLib::Handle dec =
      AudioLib::StreamCreateFile(true, file.data(), 0, file.size(), AudioLib::kStreamDecode);
  ASSERT_NE(dec, 0u);
  std::vector<std::int16_t> reference;
  std::int16_t buffer[5000];
  for (std::uint32_t n;
       (n = AudioLib::ChannelGetData(dec, buffer, sizeof buffer)) != 0 && n != AudioLib::kDataError;)
    reference.insert(reference.end(), buffer, buffer + n / 2);
  AudioLib::StreamFree(dec);
  ASSERT_FALSE(reference.empty());

  playback_test::PipeRecorder recorder;
  ASSERT_TRUE(recorder.IsOpen());
  const AudioLib::Handle h = AudioLib::StreamCreateFile(true, file.data(), 0, file.size(), 0);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(AudioLib::ChannelGetLength(h, AudioLib::kPosByte), reference.size() * 2);
  float freq = 0;
  ASSERT_TRUE(AudioLib::ChannelGetAttribute(h, AudioLib::kAttribFreq, &freq));
  EXPECT_EQ(freq, 44100.0f);
  ASSERT_TRUE(AudioLib::ChannelPlay(h, true));
  EXPECT_EQ(AudioLib::ChannelIsActive(h), AudioLib::kActivePlaying);
  ASSERT_TRUE(WaitStopped([&] { return AudioLib::ChannelIsActive(h); }, 3000));
  EXPECT_EQ(AudioLib::ChannelGetPosition(h, AudioLib::kPosByte), reference.size() * 2);
  Sleep(300);
  EXPECT_TRUE(AudioLib::StreamFree(h));

  const auto recorded = recorder.Samples();
  const std::ptrdiff_t r0 = playback_test::FirstLoud(recorded, 64);
  const std::ptrdiff_t d0 = playback_test::FirstLoud(reference, 64);
  ASSERT_GE(r0, 0);
  ASSERT_GE(d0, 0);
  ASSERT_EQ(r0 % 2, d0 % 2);
  const auto heard = playback_test::CompareAcrossGaps(recorded, static_cast<std::size_t>(r0), reference,
                                                      static_cast<std::size_t>(d0));
  ASSERT_GT(heard.compared, reference.size() / 2);
  EXPECT_EQ(heard.mismatches, 0u) << "of " << heard.compared << " samples, from sample "
                                  << heard.firstMismatch;
}

// A decoding handle on a worker thread while a playback handle plays and is driven from this one.
TEST_F(PlaybackTest, DecodingOnAWorkerWhilePlaying) {
  const auto file = ReadFixture("mpeg1_l3_mono_44k_10s.mp3");
  ASSERT_FALSE(file.empty());
  const AudioLib::Handle h = AudioLib::StreamCreateFile(true, file.data(), 0, file.size(), 0);
  ASSERT_NE(h, 0u);
  AudioLib::ChannelFlags(h, AudioLib::kSampleLoop, AudioLib::kSampleLoop);
  ASSERT_TRUE(AudioLib::ChannelPlay(h, false));

  std::atomic<int> passes{0};
  std::thread worker([&] {
    for (int pass = 0; pass < 3; ++pass) {
      const AudioLib::Handle dec =
          AudioLib::StreamCreateFile(true, file.data(), 0, file.size(), AudioLib::kStreamDecode);
      if (dec == 0) return;
      while (AudioLib::ChannelGetLevel(dec) != AudioLib::kLevelError) {
      }
      AudioLib::StreamFree(dec);
      ++passes;
    }
  });
  std::thread stopper([&] {
    Sleep(250);
    AudioLib::ChannelPause(h);
    Sleep(50);
    AudioLib::ChannelPlay(h, false);
  });
  std::uint64_t last = 0;
  for (int i = 0; i < 40; ++i) {
    const std::uint64_t pos = AudioLib::ChannelGetPosition(h, AudioLib::kPosByte);
    EXPECT_LE(pos, AudioLib::ChannelGetLength(h, AudioLib::kPosByte));
    if (i == 20) AudioLib::ChannelSetPosition(h, 44100 * 2 * 5, AudioLib::kPosByte);
    if (i == 25) AudioLib::ChannelSlideAttribute(h, AudioLib::kAttribFreq, 46500.0f, 0);
    last = pos;
    Sleep(15);
  }
  worker.join();
  stopper.join();
  EXPECT_EQ(passes.load(), 3);
  EXPECT_GT(last, 0u);
  EXPECT_EQ(AudioLib::ChannelIsActive(h), AudioLib::kActivePlaying);
  EXPECT_TRUE(AudioLib::StreamFree(h));
  EXPECT_EQ(AudioLib::ChannelIsActive(h), AudioLib::kActiveStopped);
}

}  // namespace
