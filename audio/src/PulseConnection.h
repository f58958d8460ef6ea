#pragma once
// One connection to the sound server: a libpulse threaded main loop and its context.
// Owned through shared_ptr by PulseOutput and by every playback channel that has a stream on it,
// so the loop outlives the last stream. Callbacks run on the loop's own thread; any other thread
// must hold Lock() while it calls libpulse.

#include <pulse/context.h>
#include <pulse/thread-mainloop.h>

#include <atomic>
#include <memory>

namespace AudioLib::detail {

class PulseConnection {
 public:
  // Connects to the default server (PULSE_SERVER when set) without autospawning one.
  // nullptr when there is no server or it does not answer within about a second.
  static std::shared_ptr<PulseConnection> Connect();
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  pa_threaded_mainloop* Mainloop() const { return mainloop_.get(); }
  pa_context* Context() const { return context_.get(); }
  // False once the server has gone away or the context was disconnected.
  bool IsReady() const { return ready_.load(std::memory_order_acquire); }

  // The main loop's lock, taken by threads other than the loop's own.
  class Lock {
   public:
    explicit Lock(const PulseConnection& c) : loop_(c.Mainloop()) { pa_threaded_mainloop_lock(loop_); }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

 private:
  struct MainloopDeleter {
    void operator()(pa_threaded_mainloop* m) const noexcept { pa_threaded_mainloop_free(m); }
  };
  struct ContextDeleter {
    void operator()(pa_context* c) const noexcept { pa_context_unref(c); }
  };

  PulseConnection() = default;
  static void OnContextState(pa_context* c, void* self);
  static void OnConnectTimeout(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv, void* self);

  // Declared first so that it is freed last: the context belongs to the loop.
  std::unique_ptr<pa_threaded_mainloop, MainloopDeleter> mainloop_;
  std::unique_ptr<pa_context, ContextDeleter> context_;
  std::atomic<bool> ready_{false};
  bool timedOut_ = false;  // guarded by the loop's lock
  bool started_ = false;
};

}  // namespace AudioLib::detail
