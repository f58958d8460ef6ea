// Channels are held weakly: the handle registry owns them, and StopAll/Free act on those still alive
// after releasing the output's lock, so a channel's own lock is always taken before this one.

#include "PulseOutput.h"

#include <algorithm>

#include "AudioChannel.h"

namespace AudioLib::detail {

PulseOutput& PulseOutput::Instance() {
  static PulseOutput output;
  return output;
}

bool PulseOutput::Init() {
  std::lock_guard lock(mutex_);
  if (conn_ && conn_->IsReady()) return true;
  conn_.reset();
  conn_ = PulseConnection::Connect();
  return conn_ != nullptr;
}

OutputStatus PulseOutput::Status() {
  std::lock_guard lock(mutex_);
  if (!conn_ || !conn_->IsReady()) return OutputStatus::None;
  return conn_->IsAnswering() ? OutputStatus::Ready : OutputStatus::NotAnswering;
}

void PulseOutput::StopAll() {
  std::vector<std::shared_ptr<AudioChannel>> live;
  {
    std::lock_guard lock(mutex_);
    live = LiveChannels();
  }
  for (const auto& channel : live) channel->Stop();
}

void PulseOutput::Free() {
  std::vector<std::shared_ptr<AudioChannel>> live;
  std::shared_ptr<PulseConnection> conn;
  {
    std::lock_guard lock(mutex_);
    live = LiveChannels();
    conn = std::move(conn_);
  }
  for (const auto& channel : live) channel->OutputLost();
  // `conn` goes last here unless a call in progress on another thread still holds it.
}

std::shared_ptr<PulseConnection> PulseOutput::Connection() {
  std::lock_guard lock(mutex_);
  return conn_ && conn_->IsReady() ? conn_ : nullptr;
}

void PulseOutput::Register(const std::shared_ptr<AudioChannel>& channel) {
  std::lock_guard lock(mutex_);
  std::erase_if(channels_, [](const auto& weak) { return weak.expired(); });
  channels_.push_back(channel);
}

std::vector<std::shared_ptr<AudioChannel>> PulseOutput::LiveChannels() {
  std::vector<std::shared_ptr<AudioChannel>> live;
  for (const auto& weak : channels_) {
    if (auto channel = weak.lock()) live.push_back(std::move(channel));
  }
  return live;
}

bool OutputInit() { return PulseOutput::Instance().Init(); }
OutputStatus OutputState() { return PulseOutput::Instance().Status(); }
void OutputStopAll() { PulseOutput::Instance().StopAll(); }
void OutputFree() { PulseOutput::Instance().Free(); }

}  // namespace AudioLib::detail
