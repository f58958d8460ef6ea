// The default sink of the sound server stands for the master line. Each call makes a connection of
// its own, separate from the playback connection, and drops it before returning, so a server that
// went away or a changed default sink is seen at the next call.

#include "TAUDIODevice.h"

#include <pulse/introspect.h>
#include <pulse/operation.h>
#include <pulse/volume.h>

#include <cmath>
#include <memory>
#include <stdexcept>

#include "PulseConnection.h"

namespace {

using AudioLib::detail::PulseConnection;

constexpr std::size_t kLineNameChars = 64;

struct SinkLine {
  bool found = false;
  std::string name;
  std::string description;
  pa_cvolume volume{};
  bool mute = false;
};

struct Query {
  pa_threaded_mainloop* loop;
  SinkLine* line;
  std::string defaultSink;
  bool success = false;
};

// Waits, holding the loop's lock, until the operation ends or the connection fails.
void Wait(const PulseConnection& conn, pa_operation* op) {
  if (op == nullptr) return;
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && conn.IsReady())
    pa_threaded_mainloop_wait(conn.Mainloop());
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
    q->line->found = true;
    q->line->name = info->name;
    q->line->description = info->description != nullptr ? info->description : "";
    q->line->volume = info->volume;
    q->line->mute = info->mute != 0;
  }
  pa_threaded_mainloop_signal(q->loop, 0);
}

void OnSuccess(pa_context* /*c*/, int success, void* userdata) {
  auto* q = static_cast<Query*>(userdata);
  q->success = success != 0;
  pa_threaded_mainloop_signal(q->loop, 0);
}

// The line of the kind: only kind 0, the default sink, exists. Call with the loop's lock held.
SinkLine FindLine(const PulseConnection& conn, std::uint8_t LineKind) {
  SinkLine line;
  if (LineKind != 0) return line;
  Query q{conn.Mainloop(), &line, {}};
  Wait(conn, pa_context_get_server_info(conn.Context(), &OnServerInfo, &q));
  if (q.defaultSink.empty()) return line;
  Wait(conn, pa_context_get_sink_info_by_name(conn.Context(), q.defaultSink.c_str(), &OnSinkInfo, &q));
  return line;
}

// The name as the mixer held it: at most 64 bytes, not ending inside a UTF-8 character.
std::string LineNameOf(const std::string& description) {
  if (description.size() <= kLineNameChars) return description;
  std::size_t end = kLineNameChars;
  while (end > 0 && (static_cast<unsigned char>(description[end]) & 0xC0) == 0x80) --end;
  return description.substr(0, end);
}

std::uint16_t ToLineValue(pa_volume_t volume) {
  const double value = std::nearbyint(static_cast<double>(volume) * 65535.0 / PA_VOLUME_NORM);
  return static_cast<std::uint16_t>(value > 65535.0 ? 65535.0 : value);  // beyond 100 % reads full
}

pa_volume_t ToSinkVolume(std::uint16_t Value) {
  return static_cast<pa_volume_t>(std::nearbyint(Value * static_cast<double>(PA_VOLUME_NORM) / 65535.0));
}

[[noreturn]] void NoControl() { throw std::runtime_error("Get Control Line Information Error! "); }

}  // namespace

std::uint16_t TAUDIODevice::GetLineValue(int Selector) {
  LineName.assign(1, ' ');  // not = " ", which GCC 12 misreads as an overlapping copy at -O3
  const auto conn = PulseConnection::Connect();
  if (!conn) return 0;
  SinkLine line;
  {
    PulseConnection::Lock lock(*conn);
    line = FindLine(*conn, LineKind);
  }
  if (!line.found) return 0;
  switch (Selector) {
    case 0: return ToLineValue(pa_cvolume_max(&line.volume));
    case 1: return line.mute ? 1 : 0;
    case 2: LineName = LineNameOf(line.description); return 0;
    default: NoControl();
  }
}

std::uint32_t TAUDIODevice::SetLineValue(std::uint16_t Value, int Selector) {
  const auto conn = PulseConnection::Connect();
  if (!conn) return 0;          // no device
  if (Selector == 2) return 1;  // the one device there is
  PulseConnection::Lock lock(*conn);
  const SinkLine line = FindLine(*conn, LineKind);
  if (!line.found) return 0;
  if (Selector != 0 && Selector != 1) NoControl();
  Query q{conn->Mainloop(), nullptr, {}};
  if (Selector == 0) {
    // One value for every channel of the sink.
    pa_cvolume volume;
    pa_cvolume_set(&volume, line.volume.channels, ToSinkVolume(Value));
    Wait(*conn,
         pa_context_set_sink_volume_by_name(conn->Context(), line.name.c_str(), &volume, &OnSuccess, &q));
  } else {
    Wait(*conn,
         pa_context_set_sink_mute_by_name(conn->Context(), line.name.c_str(), Value != 0, &OnSuccess, &q));
  }
  if (!q.success) throw std::runtime_error("Set Control Details Error! ");
  return 0;
}

float GetMasterVolume() {
  TAUDIODevice device;
  return static_cast<float>(device.GetLineVolume() / 65535.0);
}

void SetMasterVolume(float Level) {
  if (!(Level >= 0 && Level <= 1)) return;  // also NaN, which has no line value
  TAUDIODevice device;
  device.SetLineVolume(static_cast<std::uint16_t>(std::nearbyint(Level * 65535.0)));
}
