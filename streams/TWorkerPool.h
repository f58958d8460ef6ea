#pragma once
// Threads kept for the read-aheads of the streams. A cut starts about a dozen of them for a few
// milliseconds, and starting and ending a thread (its stack mapped, then given back with a TLB
// flush on every core) costs more than the reading it does; so a thread that finished a job
// waits for the next one, and ends after a minute without one. Any thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TWorkerPool {
 public:
  static TWorkerPool& Shared();

  // IdleLife: how long a thread waits for a job before it ends.
  explicit TWorkerPool(std::chrono::milliseconds IdleLife = kIdleLife) : idleLife_(IdleLife) {}
  ~TWorkerPool();  // runs the jobs still queued, then ends and joins every thread
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  // Runs Job on a waiting thread, or on a new one when none waits. Job must not throw.
  // \throws std::system_error when no thread waits and none can be started
  void Run(std::function<void()> Job);

  // Threads that run a job or wait for one.
  std::size_t Threads();

  // How many workers a job starts beside the thread that uses what they do. A read-ahead of one
  // stream beside its reader:
  static unsigned ReadAheadWorkers();
  // A job whose work grows with the cores, such as walking the slices of a long file: one less
  // than the usable CPUs, at most eight. A caller asks for it; nothing takes it unasked.
  static unsigned ScalingWorkers();
  // The CPUs this process may run on: fewer than the machine has under taskset or a container's
  // cpuset, where more threads would only wait for each other.
  static unsigned UsableCpus();

  static constexpr std::chrono::milliseconds kIdleLife{60000};

 private:
  void Loop();
  void JoinFinished();  // with mutex_ held

  const std::chrono::milliseconds idleLife_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  unsigned idle_ = 0;  // threads waiting for wake_
  bool stop_ = false;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> finished_;  // left Loop, to be joined
};
