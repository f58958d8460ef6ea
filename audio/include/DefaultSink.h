#pragma once
// The sound server's default sink, read and set on a connection of its own, apart from the
// playback output. A connection is made for one operation and dropped after it, so a server that
// went away or a changed default sink is seen by the next one. A connection is used by one thread
// at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace AudioLib {

namespace detail {
class PulseConnection;
}

// The default sink as one read found it.
struct SinkLine {
  std::string Name;         // the server's name for it
  std::string Description;  // the name people see
  double Volume = 0;        // its loudest channel: 1 is the normal volume, above it is amplified
  bool Mute = false;
  std::uint8_t Channels = 0;
};

class SinkConnection {
 public:
  // nullptr when there is no server or it does not answer.
  static std::unique_ptr<SinkConnection> Connect();
  ~SinkConnection();
  SinkConnection(const SinkConnection&) = delete;
  SinkConnection& operator=(const SinkConnection&) = delete;

  // None when the server names no default sink or cannot describe it.
  std::optional<SinkLine> DefaultSink();
  // Every channel of Line to Volume (1 is normal); false when the server did not do it.
  bool SetVolume(const SinkLine& Line, double Volume);
  bool SetMute(const SinkLine& Line, bool Mute);

 private:
  explicit SinkConnection(std::shared_ptr<detail::PulseConnection> Conn);
  std::shared_ptr<detail::PulseConnection> conn_;
};

}  // namespace AudioLib
