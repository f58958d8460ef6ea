#pragma once
// The process's audio output: the current sound server connection and the playback channels that
// play on it. One instance for the process (Instance()); any thread. Its lock is a leaf: it is never
// held while a channel or the main loop is locked, so channels may ask for the connection freely.

#include <memory>
#include <mutex>
#include <vector>

#include "AudioLibrary.h"
#include "PulseConnection.h"

namespace AudioLib::detail {

class AudioChannel;

class PulseOutput {
 public:
  static PulseOutput& Instance();

  // Connects when not connected; true when a server is ready. A second call while connected does
  // nothing; after the server went away it connects anew.
  bool Init();
  OutputStatus Status();
  // Stops every playback channel, keeping their positions.
  void StopAll();
  // Drops every channel's stream and the connection; channels still alive then report stopped.
  void Free();

  // The ready connection, or nullptr when not initialised or the server has gone.
  std::shared_ptr<PulseConnection> Connection();
  void Register(const std::shared_ptr<AudioChannel>& channel);

 private:
  PulseOutput() = default;
  std::vector<std::shared_ptr<AudioChannel>> LiveChannels();  // caller holds mutex_

  std::mutex mutex_;
  std::shared_ptr<PulseConnection> conn_;
  std::vector<std::weak_ptr<AudioChannel>> channels_;
};

}  // namespace AudioLib::detail
