#pragma once
// Helpers for the playback tests: a decoder that generates a known PCM pattern, a recorder of what
// the test server's pipe sink plays, a private sound server of a test's own, and a pause.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AudioDecoder.h"

namespace playback_test {

void Sleep(int ms);

// Sample s of channel c of frame f; never 0, so the first non-silent sample recorded is frame 0.
std::int16_t PatternSample(std::uint64_t frame, std::uint32_t channel);

// Generates PatternSample for a given number of frames.
class PatternDecoder : public AudioLib::detail::AudioDecoder {
 public:
  PatternDecoder(std::uint32_t rate, std::uint32_t channels, std::uint64_t frames)
      : rate_(rate), channels_(channels), frames_(frames) {}
  std::uint32_t SampleRate() const override { return rate_; }
  std::uint32_t Channels() const override { return channels_; }
  std::uint64_t LengthBytes() const override { return frames_ * FrameBytes(); }
  std::uint64_t PositionBytes() const override { return frame_ * FrameBytes(); }
  bool SeekBytes(std::uint64_t pos) override;
  std::size_t Read(void* dst, std::size_t bytes) override;

 private:
  std::uint32_t rate_;
  std::uint32_t channels_;
  std::uint64_t frames_;
  std::uint64_t frame_ = 0;
};

// Reads the test server's pipe ($BREVANTO_PULSE_PIPE) on a thread from construction on, after
// throwing away what earlier tests left in it.
class PipeRecorder {
 public:
  PipeRecorder();
  ~PipeRecorder();
  bool IsOpen() const { return fd_ >= 0; }
  std::vector<std::int16_t> Samples();  // s16le stereo 44100 Hz, as recorded so far

 private:
  void Run();
  int fd_ = -1;
  std::atomic<bool> quit_{false};
  std::mutex mutex_;
  std::vector<std::int16_t> samples_;
  std::vector<std::uint8_t> partial_;
  std::thread thread_;
};

// A sound server of the test's own (pulseaudio -n with a pipe sink, or with no sink at all),
// stopped by the destructor.
class PrivateServer {
 public:
  explicit PrivateServer(bool withSink = true);
  ~PrivateServer();
  bool Started() const { return pid_ > 0; }
  const std::string& Address() const { return address_; }  // for PULSE_SERVER
  void Kill();                                             // SIGKILL, then reap
  // SIGSTOP and SIGCONT: a stopped server keeps its socket and its clients' connections, and
  // answers nothing until it is continued.
  void Suspend();
  void Resume();
  // Kills it and starts a new one at the same address, as a desktop's server restarts.
  bool Restart();

 private:
  void Start();
  std::string dir_;
  std::string address_;
  pid_t pid_ = -1;
};

// What was heard against what should have been played, both stereo, from the given samples on:
// a silent frame of the recording where the reference has sound is skipped, as the server plays
// silence in between when a busy machine did not feed it in time (an underrun, no fault of ours);
// anything else that differs counts.
struct HeardAgainst {
  std::size_t compared = 0;    // reference samples met
  std::size_t mismatches = 0;  // of them, heard otherwise
  std::size_t firstMismatch = 0;
};
HeardAgainst CompareAcrossGaps(const std::vector<std::int16_t>& recorded, std::size_t r0,
                               const std::vector<std::int16_t>& reference, std::size_t d0);

// The index of the first sample whose magnitude exceeds threshold, or -1.
std::ptrdiff_t FirstLoud(const std::vector<std::int16_t>& samples, int threshold);

}  // namespace playback_test
