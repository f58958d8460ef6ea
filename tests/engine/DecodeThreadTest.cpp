// Decoding handles used from worker threads while another thread queries them, creates and frees
// others: run under ThreadSanitizer (label tsan).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "AudioLibrary.h"
#include "DecodeTestSupport.h"

namespace {

using decodetest::DecodeStream;
using decodetest::ReadFixture;

// Scans levels on worker threads while the test's own thread makes other library calls, and
// compares the results with a scan made alone. ScanLevels is the shared reading loop. The second
// test frees a handle while its worker is still reading, and expects the worker to leave its loop
// by itself.
std::vector<std::uint32_t> ScanLevels(AudioLib::Handle h) {
  std::vector<std::uint32_t> levels;
  while (AudioLib::ChannelIsActive(h) == AudioLib::kActivePlaying) {
    const std::uint32_t level = AudioLib::ChannelGetLevel(h);
    // The channel can end or be freed between the two calls, so the error value must stop the scan
    // and stay out of the results.
    if (level == AudioLib::kLevelError) break;
    levels.push_back(level);
  }
  return levels;
}

TEST(DecodeThreadTest, WorkersDecodeWhileAnotherThreadQueries) {
  const auto bytes = ReadFixture("mpeg1_l3_mono_44k_10s.mp3");
  std::vector<std::uint32_t> expected;
  {
    DecodeStream alone(bytes);
    expected = ScanLevels(alone.handle());
  }
  ASSERT_FALSE(expected.empty());

  DecodeStream first(bytes);
  DecodeStream second(bytes);
  // Set to 2 before either thread starts, so the query loop cannot see 0 early.
  std::atomic<int> running{2};
  // Each worker writes only its own element, and the test reads them after the joins, so no lock
  // is needed.
  std::vector<std::uint32_t> levels[2];
  std::thread workers[2];
  const AudioLib::Handle handles[2] = {first.handle(), second.handle()};
  for (int i = 0; i < 2; ++i) {
    // The index is captured by value because the loop changes it while the thread runs.
    workers[i] = std::thread([&, i] {
      levels[i] = ScanLevels(handles[i]);
      --running;
    });
  }
  // The window thread's side: positions and lengths of the busy handles, short-lived streams of its own.
  const auto small = ReadFixture("mpeg1_l3_stereo_44k_info.mp3");
  std::uint64_t lastPosition = 0;
  int queries = 0;
  // Makes at least 50 rounds even if the workers finish first.
  while (running > 0 || queries < 50) {
    const std::uint64_t pos = AudioLib::ChannelGetPosition(handles[0], AudioLib::kPosByte);
    // Nothing seeks this handle, so its position can only grow. A failed EXPECT continues to the
    // joins; returning early would destroy joinable threads and terminate the program.
    EXPECT_GE(pos, lastPosition);
    lastPosition = pos;
    // 403 frames of 1152 mono samples, 2 bytes each: 928512 bytes, whatever the worker has read so
    // far.
    EXPECT_EQ(AudioLib::ChannelGetLength(handles[1], AudioLib::kPosByte), 403u * 1152 * 2);
    AudioLib::ChannelIsActive(handles[1]);
    AudioLib::ChannelSeconds2Bytes(handles[0], 0.02);
    DecodeStream own(small);
    EXPECT_NE(AudioLib::ChannelGetLevel(own.handle()), AudioLib::kLevelError);
    ++queries;
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(levels[0], expected);
  EXPECT_EQ(levels[1], expected);
}

TEST(DecodeThreadTest, FreeingAHandleInUseEndsItsWorkerCleanly) {
  const auto bytes = ReadFixture("mpeg1_l3_mono_44k_10s.mp3");
  const AudioLib::Handle h =
      AudioLib::StreamCreateFile(true, bytes.data(), 0, bytes.size(), AudioLib::kStreamDecode);
  ASSERT_NE(h, 0u);
  std::atomic<bool> started{false};
  // Not atomic: only the worker writes it, and the test reads it after the join.
  std::size_t readings = 0;
  std::thread worker([&] {
    while (AudioLib::ChannelIsActive(h) == AudioLib::kActivePlaying) {
      if (AudioLib::ChannelGetLevel(h) == AudioLib::kLevelError) break;
      ++readings;
      started = true;
    }
  });
  while (!started) std::this_thread::yield();
  // Waiting for the first reading ensures that the worker has begun using the handle before it is
  // freed.
  EXPECT_TRUE(AudioLib::StreamFree(h));
  worker.join();
  EXPECT_GT(readings, 0u);
  EXPECT_EQ(AudioLib::ChannelIsActive(h), AudioLib::kActiveStopped);
}

}  // namespace
