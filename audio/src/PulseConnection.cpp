// Every wait on the server is a wait on the loop's condition bounded by a timer on the loop: a
// server that accepts but never answers (one that was stopped) would otherwise block its caller,
// the window's thread, for as long as it is stopped.

#include "PulseConnection.h"

#include <pulse/rtclock.h>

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
    conn->WaitLocked(
        [ctx] {
          const pa_context_state_t state = pa_context_get_state(ctx);
          return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        kConnectTimeoutUsec);
    ready = pa_context_get_state(ctx) == PA_CONTEXT_READY;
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

pa_time_event* PulseConnection::StartDeadline(Deadline& deadline, pa_usec_t timeoutUsec) {
  return pa_context_rttime_new(context_.get(), pa_rtclock_now() + timeoutUsec, &PulseConnection::OnDeadline,
                               &deadline);
}

void PulseConnection::EndDeadline(pa_time_event* event, bool passed) {
  pa_threaded_mainloop_get_api(mainloop_.get())->time_free(event);
  if (!passed) {
    answering_.store(true, std::memory_order_release);
    return;
  }
  answering_.store(false, std::memory_order_release);
  // The first answer to come marks the server answering again. A pending probe is cancelled
  // with the context, so it never calls back into a connection that is gone.
  if (probing_ || pa_context_get_state(context_.get()) != PA_CONTEXT_READY) return;
  if (pa_operation* probe =
          pa_context_get_server_info(context_.get(), &PulseConnection::OnProbeAnswer, this)) {
    probing_ = true;
    pa_operation_unref(probe);
  }
}

void PulseConnection::OnDeadline(pa_mainloop_api* /*api*/, pa_time_event* /*e*/, const struct timeval* /*tv*/,
                                 void* deadline) {
  auto* d = static_cast<Deadline*>(deadline);
  d->passed = true;
  pa_threaded_mainloop_signal(d->loop, 0);
}

void PulseConnection::OnProbeAnswer(pa_context* /*c*/, const pa_server_info* /*info*/, void* self) {
  auto* conn = static_cast<PulseConnection*>(self);
  conn->probing_ = false;
  conn->MarkAnswered();
  pa_threaded_mainloop_signal(conn->mainloop_.get(), 0);
}

}  // namespace AudioLib::detail
