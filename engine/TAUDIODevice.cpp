// The default sink of the sound server stands for the master line. Each call makes a connection of
// its own, separate from the playback connection, and drops it before returning, so a server that
// went away or a changed default sink is seen at the next call.

#include "TAUDIODevice.h"

#include <cmath>
#include <optional>
#include <stdexcept>

#include "DefaultSink.h"

namespace {

using AudioLib::SinkConnection;
using AudioLib::SinkLine;

constexpr std::size_t kLineNameChars = 64;

// The line of the kind: only kind 0, the default sink, exists.
std::optional<SinkLine> FindLine(SinkConnection& conn, std::uint8_t LineKind) {
  if (LineKind != 0) return std::nullopt;
  return conn.DefaultSink();
}

// The name as the mixer held it: at most 64 bytes, not ending inside a UTF-8 character.
std::string LineNameOf(const std::string& description) {
  if (description.size() <= kLineNameChars) return description;
  std::size_t end = kLineNameChars;
  while (end > 0 && (static_cast<unsigned char>(description[end]) & 0xC0) == 0x80) --end;
  return description.substr(0, end);
}

std::uint16_t ToLineValue(double volume) {
  const double value = std::nearbyint(volume * 65535.0);
  return static_cast<std::uint16_t>(value > 65535.0 ? 65535.0 : value);  // beyond 100 % reads full
}

[[noreturn]] void NoControl() { throw std::runtime_error("Get Control Line Information Error! "); }

}  // namespace

std::uint16_t TAUDIODevice::GetLineValue(int Selector) {
  LineName.assign(1, ' ');  // not = " ", which GCC 12 misreads as an overlapping copy at -O3
  const auto conn = SinkConnection::Connect();
  if (!conn) return 0;
  const std::optional<SinkLine> line = FindLine(*conn, LineKind);
  if (!line) return 0;
  switch (Selector) {
    case 0: return ToLineValue(line->Volume);
    case 1: return line->Mute ? 1 : 0;
    case 2: LineName = LineNameOf(line->Description); return 0;
    default: NoControl();
  }
}

std::uint32_t TAUDIODevice::SetLineValue(std::uint16_t Value, int Selector) {
  const auto conn = SinkConnection::Connect();
  if (!conn) return 0;          // no device
  if (Selector == 2) return 1;  // the one device there is
  const std::optional<SinkLine> line = FindLine(*conn, LineKind);
  if (!line) return 0;
  if (Selector != 0 && Selector != 1) NoControl();
  const bool done =
      Selector == 0 ? conn->SetVolume(*line, Value / 65535.0) : conn->SetMute(*line, Value != 0);
  if (!done) throw std::runtime_error("Set Control Details Error! ");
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
