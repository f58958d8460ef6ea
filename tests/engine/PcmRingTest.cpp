// The playback channel's sample ring: bytes come out in the order they went in, also where a push or
// a pop runs across the end of the buffer, and counts are clipped to what fits or what is there.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <numeric>
#include <thread>
#include <vector>

#include "PcmRing.h"

namespace {

using AudioLib::detail::PcmRing;

struct Step {
  int push;  // bytes offered to Push (0: none)
  int pop;   // bytes asked of Pop (0: none)
};

struct RingCase {
  const char* name;
  std::size_t capacity;
  std::vector<Step> steps;
};

std::ostream& operator<<(std::ostream& out, const RingCase& c) { return out << c.name; }

class PcmRingCaseTest : public ::testing::TestWithParam<RingCase> {};

// Runs the steps against a plain queue of the same bytes.
TEST_P(PcmRingCaseTest, KeepsOrderAndCountsAcrossTheEnd) {
  const RingCase& c = GetParam();
  PcmRing ring(c.capacity);
  std::deque<std::uint8_t> model;
  std::uint8_t next = 1;
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    if (step.push > 0) {
      std::vector<std::uint8_t> in(static_cast<std::size_t>(step.push));
      for (auto& b : in) b = next++;
      const std::size_t fits = c.capacity - model.size();
      const std::size_t pushed = ring.Push(in.data(), in.size());
      ASSERT_EQ(pushed, std::min(in.size(), fits));
      model.insert(model.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(pushed));
      next = static_cast<std::uint8_t>(next - (in.size() - pushed));  // the rest is offered again later
    }
    if (step.pop > 0) {
      std::vector<std::uint8_t> out(static_cast<std::size_t>(step.pop), 0);
      const std::size_t popped = ring.Pop(out.data(), out.size());
      ASSERT_EQ(popped, std::min(out.size(), model.size()));
      for (std::size_t k = 0; k < popped; ++k) {
        ASSERT_EQ(out[k], model.front()) << "byte " << k;
        model.pop_front();
      }
    }
    ASSERT_EQ(ring.Readable(), model.size());
    ASSERT_EQ(ring.Writable(), c.capacity - model.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, PcmRingCaseTest,
    ::testing::Values(
        RingCase{"PushWrapsOnce", 10, {{7, 5}, {7, 0}, {0, 9}}},       // 7 in at 7..3 across the end
        RingCase{"PopWrapsOnce", 10, {{8, 6}, {8, 0}, {0, 10}}},       // 10 out from 6 across the end
        RingCase{"EndsExactlyAtTheEnd", 8, {{8, 8}, {8, 3}, {3, 8}}},  // whole buffer, then from 0
        RingCase{"FullClipsAndEmptyGivesNothing", 6, {{9, 0}, {1, 0}, {0, 9}, {0, 1}, {4, 2}, {5, 9}}},
        RingCase{"ManyWrapsOddSizes", 7, {{5, 3}, {5, 4}, {6, 6}, {3, 1}, {7, 2}, {1, 7}, {6, 5}, {4, 9}}},
        RingCase{"OneByteRing", 1, {{2, 0}, {1, 1}, {1, 2}, {0, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A feeder thread and a reader thread as in playback: many wraps at uneven sizes, nothing lost,
// nothing repeated.
TEST(PcmRingTest, FeederAndReaderThreadsAgreeOverManyWraps) {
  PcmRing ring(4099);
  constexpr std::uint64_t kTotal = 4 * 1024 * 1024;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::thread feeder([&] {
    std::vector<std::uint8_t> chunk(3001);
    std::uint64_t sent = 0;
    std::size_t size = 1;
    while (sent < kTotal && std::chrono::steady_clock::now() < deadline) {
      size = size * 7 % 3001 + 1;
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, kTotal - sent));
      for (std::size_t k = 0; k < n; ++k) chunk[k] = static_cast<std::uint8_t>((sent + k) % 251);
      std::size_t done = 0;
      while (done < n && std::chrono::steady_clock::now() < deadline) {
        done += ring.Push(chunk.data() + done, n - done);
        if (done < n) std::this_thread::yield();
      }
      sent += done;
    }
  });
  std::vector<std::uint8_t> out(2503);
  std::uint64_t received = 0;
  std::uint64_t wrong = 0;
  std::size_t size = 1;
  while (received < kTotal && std::chrono::steady_clock::now() < deadline) {
    size = size * 5 % 2503 + 1;
    const std::size_t n = ring.Pop(out.data(), size);
    for (std::size_t k = 0; k < n; ++k)
      if (out[k] != static_cast<std::uint8_t>((received + k) % 251)) ++wrong;
    received += n;
    if (n == 0) std::this_thread::yield();
  }
  feeder.join();
  EXPECT_EQ(received, kTotal);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(ring.Readable(), 0u);
}

}  // namespace
