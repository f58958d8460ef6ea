#pragma once
// One connection to the sound server: a libpulse threaded main loop and its context.
// Owned through shared_ptr by PulseOutput and by every playback channel that has a stream on it,
// so the loop outlives the last stream. Callbacks run on the loop's own thread; any other thread
// must hold Lock() while it calls libpulse.

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <atomic>
#include <memory>

namespace AudioLib::detail {

class PulseConnection {
 public:
  // The longest any call waits for the server's answer.
  static constexpr pa_usec_t kAnswerTimeoutUsec = 2 * PA_USEC_PER_SEC;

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
  // False from a wait on the server that timed out until the server next answers: a server that
  // was stopped keeps its socket open and would otherwise hold every caller until it resumes.
  bool IsAnswering() const { return answering_.load(std::memory_order_acquire); }
  // Called with the loop's lock held by whatever hears from the server.
  void MarkAnswered() { answering_.store(true, std::memory_order_release); }

  // Waits on the loop's condition, holding its lock, until done() is true or the time is up, and
  // returns done(). No wait at all while the server is not answering; a wait that times out marks
  // it so, and asks the server something whose answer marks it answering again.
  template <class Done>
  bool WaitLocked(Done done, pa_usec_t timeoutUsec);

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
  struct Deadline {
    pa_threaded_mainloop* loop;
    bool passed = false;
  };
  static void OnDeadline(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv, void* deadline);
  static void OnProbeAnswer(pa_context* c, const pa_server_info* info, void* self);
  pa_time_event* StartDeadline(Deadline& deadline, pa_usec_t timeoutUsec);
  void EndDeadline(pa_time_event* event, bool passed);

  // Declared first so that it is freed last: the context belongs to the loop.
  std::unique_ptr<pa_threaded_mainloop, MainloopDeleter> mainloop_;
  std::unique_ptr<pa_context, ContextDeleter> context_;
  std::atomic<bool> ready_{false};
  std::atomic<bool> answering_{true};
  bool probing_ = false;  // guarded by the loop's lock
  bool started_ = false;
};

template <class Done>
bool PulseConnection::WaitLocked(Done done, pa_usec_t timeoutUsec) {
  if (done()) return true;
  if (!IsAnswering()) return false;
  Deadline deadline{mainloop_.get()};
  pa_time_event* event = StartDeadline(deadline, timeoutUsec);
  if (event == nullptr) return done();
  while (!done() && !deadline.passed) pa_threaded_mainloop_wait(mainloop_.get());
  const bool met = done();
  EndDeadline(event, !met);
  return met;
}

}  // namespace AudioLib::detail
