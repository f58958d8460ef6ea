// Connecting waits on the loop's condition for the context to become ready or fail; a timer on the
// loop bounds the wait, as a server that accepts but never answers would otherwise block start-up.

#include "PulseConnection.h"

#include <pulse/rtclock.h>
#include <pulse/timeval.h>

namespace AudioLib::detail {
namespace {
constexpr pa_usec_t kConnectTimeoutUsec = 1500 * PA_USEC_PER_MSEC;
}

std::shared_ptr<PulseConnection> PulseConnection::Connect() {
  std::shared_ptr<PulseConnection> conn(new PulseConnection);
  conn->mainloop_.reset(pa_threaded_mainloop_new());
  if (!conn->mainloop_) return nullptr;
  conn->context_.reset(
      pa_context_new(pa_threaded_mainloop_get_api(conn->mainloop_.get()), "Brevanto MP3 Cutter"));
  if (!conn->context_) return nullptr;
  pa_context* ctx = conn->context_.get();
  pa_context_set_state_callback(ctx, &PulseConnection::OnContextState, conn.get());
  // A null server name lets libpulse honour PULSE_SERVER and the client configuration.
  if (pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return nullptr;
  if (pa_threaded_mainloop_start(conn->mainloop_.get()) < 0) return nullptr;
  conn->started_ = true;

  bool ready = false;
  {
    Lock lock(*conn);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(conn->mainloop_.get());
    pa_time_event* timer = pa_context_rttime_new(ctx, pa_rtclock_now() + kConnectTimeoutUsec,
                                                 &PulseConnection::OnConnectTimeout, conn.get());
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(ctx);
      ready = state == PA_CONTEXT_READY;
      if (ready || !PA_CONTEXT_IS_GOOD(state) || conn->timedOut_) break;
      pa_threaded_mainloop_wait(conn->mainloop_.get());
    }
    if (timer) api->time_free(timer);
  }
  if (!ready) return nullptr;  // the destructor disconnects and stops the loop
  conn->ready_.store(true, std::memory_order_release);
  return conn;
}

PulseConnection::~PulseConnection() {
  if (context_) {
    std::unique_ptr<Lock> lock;
    if (started_) lock = std::make_unique<Lock>(*this);
    pa_context_set_state_callback(context_.get(), nullptr, nullptr);
    pa_context_disconnect(context_.get());
  }
  ready_.store(false, std::memory_order_release);
  if (started_) pa_threaded_mainloop_stop(mainloop_.get());
}

void PulseConnection::OnContextState(pa_context* c, void* self) {
  auto* conn = static_cast<PulseConnection*>(self);
  if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) conn->ready_.store(false, std::memory_order_release);
  pa_threaded_mainloop_signal(conn->mainloop_.get(), 0);
}

void PulseConnection::OnConnectTimeout(pa_mainloop_api* /*api*/, pa_time_event* /*e*/,
                                       const struct timeval* /*tv*/, void* self) {
  auto* conn = static_cast<PulseConnection*>(self);
  conn->timedOut_ = true;
  pa_threaded_mainloop_signal(conn->mainloop_.get(), 0);
}

}  // namespace AudioLib::detail
