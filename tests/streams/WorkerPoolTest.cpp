// The pool behind the read-aheads: jobs run at once and side by side, a thread is used again,
// idle threads end, and the pool's end waits for what was queued.

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <set>

#include "TWorkerPool.h"

namespace {

using namespace std::chrono_literals;

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(1ms);
  return done();
}

TEST(TWorkerPool, JobsRunSideBySide) {
  TWorkerPool pool;
  constexpr int kJobs = 12;
  std::latch allStarted(kJobs);
  std::atomic<int> finished{0};
  for (int i = 0; i < kJobs; ++i) {
    pool.Run([&] {
      allStarted.arrive_and_wait();  // only returns when every job runs at once
      ++finished;
    });
  }
  EXPECT_TRUE(WaitFor([&] { return finished == kJobs; }));
  EXPECT_EQ(pool.Threads(), static_cast<std::size_t>(kJobs));
}

TEST(TWorkerPool, AWaitingThreadTakesTheNextJob) {
  TWorkerPool pool;
  std::mutex mutex;
  std::set<std::thread::id> ids;
  for (int i = 0; i < 5; ++i) {
    std::atomic<bool> done{false};
    pool.Run([&] {
      std::lock_guard<std::mutex> lock(mutex);
      ids.insert(std::this_thread::get_id());
      done = true;
    });
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    std::this_thread::sleep_for(5ms);  // back to waiting
  }
  EXPECT_EQ(ids.size(), 1u);
  EXPECT_EQ(pool.Threads(), 1u);
}

TEST(TWorkerPool, IdleThreadsEndAndNewOnesStart) {
  TWorkerPool pool(20ms);
  std::atomic<int> runs{0};
  pool.Run([&] { ++runs; });
  EXPECT_TRUE(WaitFor([&] { return pool.Threads() == 0; }));
  pool.Run([&] { ++runs; });
  EXPECT_TRUE(WaitFor([&] { return runs == 2; }));
}

TEST(TWorkerPool, EndingThePoolRunsWhatIsQueued) {
  std::atomic<int> runs{0};
  {
    TWorkerPool pool;
    std::latch gate(1);
    pool.Run([&] {
      gate.wait();
      ++runs;
    });
    for (int i = 0; i < 10; ++i) pool.Run([&] { ++runs; });
    gate.count_down();
  }
  EXPECT_EQ(runs, 11);
}

}  // namespace
