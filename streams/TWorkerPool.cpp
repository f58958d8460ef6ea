#include "TWorkerPool.h"

#include <sched.h>

#include <algorithm>

TWorkerPool& TWorkerPool::Shared() {
  static TWorkerPool pool;
  return pool;
}

unsigned TWorkerPool::ReadAheadWorkers() {
  // More than one, as a worker copies into a cold block more slowly than the reader walks it.
  return 3;
}

unsigned TWorkerPool::ScalingWorkers() {
  // Such work is bound by copying out of the page cache, which stops scaling at about eight
  // cores; the caller's thread works too. Asked once, as the system reads it from a file.
  static const unsigned workers = std::clamp(UsableCpus(), 1u, 9u) - 1;
  return workers;
}

unsigned TWorkerPool::UsableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::thread::hardware_concurrency();
}

TWorkerPool::~TWorkerPool() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (std::thread& thread : threads) thread.join();
}

void TWorkerPool::Run(std::function<void()> Job) {
  std::lock_guard<std::mutex> lock(mutex_);
  JoinFinished();
  jobs_.push_back(std::move(Job));
  // A thread woken but not yet running still counts as waiting, so compare with the queue.
  if (idle_ >= jobs_.size()) {
    wake_.notify_one();
    return;
  }
  try {
    threads_.emplace_back([this] { Loop(); });
  } catch (...) {
    jobs_.pop_back();
    throw;
  }
}

std::size_t TWorkerPool::Threads() {
  std::lock_guard<std::mutex> lock(mutex_);
  return threads_.size() - finished_.size();
}

void TWorkerPool::JoinFinished() {
  for (const std::thread::id id : finished_) {
    const auto it = std::find_if(threads_.begin(), threads_.end(),
                                 [&](const std::thread& t) { return t.get_id() == id; });
    if (it == threads_.end()) continue;
    it->join();  // it has left Loop and needs the lock no more
    threads_.erase(it);
  }
  finished_.clear();
}

void TWorkerPool::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!jobs_.empty()) {
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;  // what the job holds goes before the thread waits again
      lock.lock();
      continue;
    }
    if (stop_) return;
    ++idle_;
    const bool woken = wake_.wait_for(lock, idleLife_, [this] { return stop_ || !jobs_.empty(); });
    --idle_;
    if (!woken) break;
  }
  finished_.push_back(std::this_thread::get_id());
}
