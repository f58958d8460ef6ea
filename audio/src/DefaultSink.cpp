// Each call waits on the loop's condition, holding its lock, for the server's answer, at most
// PulseConnection::kAnswerTimeoutUsec.

#include "DefaultSink.h"

#include <pulse/introspect.h>
#include <pulse/operation.h>
#include <pulse/volume.h>

#include <cmath>

#include "PulseConnection.h"

namespace AudioLib {
namespace {

using detail::PulseConnection;

struct Query {
  pa_threaded_mainloop* loop;
  SinkLine* line;
  std::string defaultSink;
  bool found = false;
  bool success = false;
};

// Waits, holding the loop's lock, until the operation ends, the connection fails or the server
// has not answered in time; an operation given up on is cancelled, as its answer would be written
// into a query that is gone by then.
void Wait(PulseConnection& conn, pa_operation* op) {
  if (op == nullptr) return;
  conn.WaitLocked([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING || !conn.IsReady(); },
                  PulseConnection::kAnswerTimeoutUsec);
  if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
  pa_operation_unref(op);
}

void OnServerInfo(pa_context* /*c*/, const pa_server_info* info, void* userdata) {
  auto* q = static_cast<Query*>(userdata);
  if (info != nullptr && info->default_sink_name != nullptr) q->defaultSink = info->default_sink_name;
  pa_threaded_mainloop_signal(q->loop, 0);
}

void OnSinkInfo(pa_context* /*c*/, const pa_sink_info* info, int eol, void* userdata) {
  auto* q = static_cast<Query*>(userdata);
  if (eol == 0 && info != nullptr) {
    q->found = true;
    q->line->Name = info->name;
    q->line->Description = info->description != nullptr ? info->description : "";
    // Exact: the normal volume is a power of two.
    q->line->Volume = static_cast<double>(pa_cvolume_max(&info->volume)) / PA_VOLUME_NORM;
    q->line->Mute = info->mute != 0;
    q->line->Channels = info->volume.channels;
  }
  pa_threaded_mainloop_signal(q->loop, 0);
}

void OnSuccess(pa_context* /*c*/, int success, void* userdata) {
  auto* q = static_cast<Query*>(userdata);
  q->success = success != 0;
  pa_threaded_mainloop_signal(q->loop, 0);
}

}  // namespace

std::unique_ptr<SinkConnection> SinkConnection::Connect() {
  auto conn = PulseConnection::Connect();
  if (!conn) return nullptr;
  return std::unique_ptr<SinkConnection>(new SinkConnection(std::move(conn)));
}

SinkConnection::SinkConnection(std::shared_ptr<PulseConnection> Conn) : conn_(std::move(Conn)) {}

SinkConnection::~SinkConnection() = default;

std::optional<SinkLine> SinkConnection::DefaultSink() {
  SinkLine line;
  PulseConnection::Lock lock(*conn_);
  Query q{conn_->Mainloop(), &line, {}};
  Wait(*conn_, pa_context_get_server_info(conn_->Context(), &OnServerInfo, &q));
  if (q.defaultSink.empty()) return std::nullopt;
  Wait(*conn_, pa_context_get_sink_info_by_name(conn_->Context(), q.defaultSink.c_str(), &OnSinkInfo, &q));
  if (!q.found) return std::nullopt;
  return line;
}

bool SinkConnection::SetVolume(const SinkLine& Line, double Volume) {
  pa_cvolume volume;
  pa_cvolume_set(&volume, Line.Channels, static_cast<pa_volume_t>(std::nearbyint(Volume * PA_VOLUME_NORM)));
  PulseConnection::Lock lock(*conn_);
  Query q{conn_->Mainloop(), nullptr, {}};
  Wait(*conn_,
       pa_context_set_sink_volume_by_name(conn_->Context(), Line.Name.c_str(), &volume, &OnSuccess, &q));
  return q.success;
}

bool SinkConnection::SetMute(const SinkLine& Line, bool Mute) {
  PulseConnection::Lock lock(*conn_);
  Query q{conn_->Mainloop(), nullptr, {}};
  Wait(*conn_, pa_context_set_sink_mute_by_name(conn_->Context(), Line.Name.c_str(), Mute, &OnSuccess, &q));
  return q.success;
}

}  // namespace AudioLib
