// The media object's level scan on its own thread: its items reach the store through the object's
// event loop, reads of the store never race with them, destroying the object stops the scan at
// its next reading, and a failed run empties the store. Run under ThreadSanitizer (label tsan).
// Needs PULSE_SERVER (the object measures its playback stream); skips otherwise.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "AudioHandle.h"
#include "AudioLibrary.h"
#include "ChannelTimes.h"
#include "LyricsTestSupport.h"
#include "MediaTestSupport.h"
#include "TAudioMedia.h"
#include "TScanThread.h"
#include "TestSupport.h"

namespace {

using lyrics_test::ItemsOf;
using mediatest::WaitUntil;

constexpr const char* kSpeech = "speech_long_pauses.mp3";  // three sentences, 18.5 s

// The items the scan makes of a fixture, scanned here on the test's thread.
std::vector<TLyricItem> ExpectedItems(const std::vector<std::uint8_t>& bytes) {
  const TMemoryStream data(bytes);
  const TAudioHandle channel(CreateScanChannel(data));
  const AudioLib::Handle h = channel.Get();
  return MakeSentenceItems(ChooseSentenceStarts(
      MeasurePauseOnsets(h, AudioLib::ChannelLengthMs(h), AudioLib::ChannelStepBytes(h))));
}

// A long file: the speech fixture's frames over and over, about three hours.
std::unique_ptr<TAudioMedia> LongMedia() {
  const std::vector<std::uint8_t> once = mediatest::ReadFixture(kSpeech);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(once.size() * 600);
  for (int i = 0; i < 600; ++i) bytes.insert(bytes.end(), once.begin(), once.end());
  return std::make_unique<TAudioMedia>(std::make_unique<TMemoryStream>(std::move(bytes)), nullptr);
}

class MediaScan : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("PULSE_SERVER") == nullptr) GTEST_SKIP() << "no test sound server (PULSE_SERVER unset)";
    ASSERT_TRUE(AudioLib::Init(-1, 44100, 0, nullptr, nullptr));
  }
};

// Reading the store every few ms, as the ticks and sentence queries do, while the scan runs and
// hands its items over; then the sentence moves work on them as on LRC lines.
TEST_F(MediaScan, ItemsArriveInOneStepWhileTheStoreIsRead) {
  auto media = mediatest::MakeMedia(kSpeech);
  media->Open();
  media->Open();  // one scan only
  ASSERT_TRUE(media->IsScanning());
  media->Play();
  int reads = 0;
  std::vector<int> counts;
  ASSERT_TRUE(WaitUntil(
      [&] {
        ++reads;
        const TLyricHandle& store = media->GetLyrics();
        counts.push_back(store.Count());
        media->GetCurrentText();
        store.GetSentenceStart(media->GetPositionMs());
        store.GetSentenceEnd(7000);
        return !media->IsScanning();
      },
      20000));
  EXPECT_GT(reads, 1);
  const std::vector<TLyricItem> expected = ExpectedItems(mediatest::ReadFixture(kSpeech));
  ASSERT_EQ(expected.size(), 3u);
  EXPECT_EQ(ItemsOf(media->GetLyrics()), expected);
  // The store saw nothing, then everything: never a part.
  for (const int count : counts) EXPECT_TRUE(count == 0 || count == 3) << count;

  ASSERT_TRUE(WaitUntil([&] { return media->GetPlayState() == 0; }, 2000));
  media->SetPositionMs(8000);
  media->ReplaySentence();
  EXPECT_NEAR(media->GetPositionMs(), expected[1].StartMs, 100);
  media->NextSentence();
  EXPECT_NEAR(media->GetPositionMs(), expected[2].StartMs, 100);
  EXPECT_EQ(media->GetCurrentText(), "");
}

TEST_F(MediaScan, NoScanWithLyricsOrWithoutSound) {
  auto withLyrics = mediatest::MakeMedia(kSpeech, "[00:01.00]line\n");
  withLyrics->Open();
  EXPECT_FALSE(withLyrics->IsScanning());
  // A tone without pauses: the scan runs and finds nothing.
  auto tone = mediatest::MakeMedia("mpeg1_l3_mono_44k_10s.mp3");
  tone->Open();
  ASSERT_TRUE(WaitUntil([&] { return !tone->IsScanning(); }, 20000));
  EXPECT_FALSE(tone->GetLyrics().HasItems());
}

// A decoding channel handed over from the load (read to its end there, as the chart reads it): the
// scan's channel is duplicated from it and finds the items of a scan of its own, on every fixture;
// with lyrics no scan runs and the channel is freed all the same.
TEST_F(MediaScan, AGivenDecodingChannelScansAsTheObjectsOwn) {
  const std::size_t handlesBefore = AudioLib::OpenHandleCount();
  for (const std::string& name : testsupport::MpegFixtureNames()) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> bytes = mediatest::ReadFixture(name);
    auto stream = std::make_unique<TMemoryStream>(bytes);
    TAudioHandle given(AudioLib::StreamCreateFile(true, stream->Bytes().data(), 0, stream->Bytes().size(),
                                                  AudioLib::kStreamDecode));
    if (!given) continue;  // a file the layer does not open: the object opens it as ever
    while (AudioLib::ChannelGetLevel(given.Get()) != AudioLib::kLevelError) {
    }
    TAudioMedia media(std::move(stream), nullptr);
    media.SetDecodingChannel(std::move(given));
    media.Open();
    ASSERT_TRUE(WaitUntil([&] { return !media.IsScanning(); }, 20000));
    EXPECT_EQ(ItemsOf(media.GetLyrics()), ExpectedItems(bytes));
    // Its playback stream, made from the given channel, measures as one opened afresh.
    TAudioMedia own(std::make_unique<TMemoryStream>(bytes), nullptr);
    own.Open();
    EXPECT_EQ(media.GetLengthMs(), own.GetLengthMs());
    media.SetPositionMs(media.GetLengthMs() / 2);
    own.SetPositionMs(own.GetLengthMs() / 2);
    EXPECT_EQ(media.GetBytePosition(), own.GetBytePosition());
  }
  {
    auto stream = std::make_unique<TMemoryStream>(mediatest::ReadFixture(kSpeech));
    TAudioHandle given(AudioLib::StreamCreateFile(true, stream->Bytes().data(), 0, stream->Bytes().size(),
                                                  AudioLib::kStreamDecode));
    const std::string lyrics = "[00:01.00]line\n";
    TAudioMedia media(std::move(stream), std::make_unique<TMemoryStream>(
                                             std::vector<std::uint8_t>(lyrics.begin(), lyrics.end())));
    media.SetDecodingChannel(std::move(given));
    media.Open();
    EXPECT_FALSE(media.IsScanning());
  }
  EXPECT_EQ(AudioLib::OpenHandleCount(), handlesBefore);
}

TEST_F(MediaScan, DestroyingTheObjectStopsItsScan) {
  // What the whole scan of the file takes here and now: on a machine other work keeps busy a stop
  // takes longer too, but one that waited for the scan to end would take about all of this.
  QElapsedTimer whole;
  whole.start();
  {
    auto media = LongMedia();
    media->Open();
    ASSERT_TRUE(WaitUntil([&] { return !media->IsScanning(); }, 120000));
  }
  const qint64 wholeMs = whole.elapsed();
  for (const int waitMs : {0, 10, 60}) {
    auto media = LongMedia();
    media->Open();
    ASSERT_TRUE(media->IsScanning());
    QThread::msleep(waitMs);
    QElapsedTimer clock;
    clock.start();
    media.reset();
    // A stop takes a reading or a few on each of the scan's threads.
    EXPECT_LT(clock.elapsed(), wholeMs / 2) << "after " << waitMs << " ms; the whole scan took " << wholeMs;
    mediatest::RunEvents(20);  // a hand-over queued before the stop must not arrive
  }
}

// Destroyed after the run ended, before its hand-over was delivered: the queued items are dropped.
TEST_F(MediaScan, DestroyingTheObjectDropsAHandOverNotYetDelivered) {
  auto media = mediatest::MakeMedia(kSpeech);
  media->Open();
  QThread::msleep(1500);  // the 18 s file is scanned by now; no events handled
  EXPECT_TRUE(media->IsScanning());
  media.reset();
  mediatest::RunEvents(50);
}

// A run that fails (here: a step of 0 bytes on a decoding channel) empties the store.
TEST_F(MediaScan, AFailedRunEmptiesTheStore) {
  TLyricHandle store;
  store.LoadFromText("[ti:kept?]\n[00:01.00]line\n");
  QObject context;
  const TMemoryStream data(mediatest::ReadFixture(kSpeech));
  TScanThread scan(TAudioHandle(CreateScanChannel(data)), 18500, &store, 0, &context);
  scan.Start();
  ASSERT_TRUE(WaitUntil([&] { return scan.HandedOver(); }, 10000));
  EXPECT_FALSE(store.HasItems());
  EXPECT_EQ(store.Info.Title, "");
}

// The copy of the file that the scan is given is freed as soon as the scan has read it, stopped
// or not, and not when the scan's owner ends.
TEST_F(MediaScan, TheScansCopyGoesWhenTheScanEnds) {
  for (const bool stop : {false, true}) {
    TLyricHandle store;
    QObject context;
    auto copy = std::make_unique<TMemoryStream>(mediatest::ReadFixture(kSpeech));
    TAudioHandle channel(CreateScanChannel(*copy));
    const AudioLib::Handle h = channel.Get();
    TScanThread scan(std::move(channel), AudioLib::ChannelLengthMs(h), &store, AudioLib::ChannelStepBytes(h),
                     &context, std::move(copy));
    EXPECT_TRUE(scan.HoldsScanData());
    if (stop) scan.Terminate();
    scan.Start();
    ASSERT_TRUE(WaitUntil([&] { return scan.HandedOver(); }, 10000)) << stop;
    EXPECT_FALSE(scan.HoldsScanData()) << stop;
    EXPECT_EQ(store.Count(), stop ? 0 : 3) << stop;
  }
}

}  // namespace
