#pragma once
// A playback channel: one sound server stream fed from a decoder. Owned by the handle registry
// (shared_ptr); every call is safe from any thread. A feeder thread decodes ahead into a ring that
// the server's write callback drains on the main loop's thread without locks of ours, allocation
// or file access. The feeder decodes under decode_ alone and takes control_ only to hand a chunk
// over, so queries never wait for a decode. Lock order: control_, then decode_ or the main loop's
// lock; the feeder never holds two of them, callbacks take neither of ours.
//
// No call waits for the server longer than PulseConnection::kAnswerTimeoutUsec. A stream the
// server has not made by then stays pending: it plays (or stays corked) from where it was asked
// once the server answers, and the connection counts as not answering until then.

#include <pulse/stream.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "AudioChannel.h"
#include "PcmRing.h"
#include "PulseConnection.h"

namespace soundtouch {
class SoundTouch;
}

namespace AudioLib::detail {

class PlaybackChannel final : public AudioChannel {
 public:
  // nullptr when the output is not initialised or the server refuses the stream.
  static std::shared_ptr<PlaybackChannel> Create(std::unique_ptr<AudioDecoder> decoder);
  ~PlaybackChannel() override;
  PlaybackChannel(const PlaybackChannel&) = delete;
  PlaybackChannel& operator=(const PlaybackChannel&) = delete;

  std::uint32_t SampleRate() const override { return sampleRate_; }
  std::uint32_t Channels() const override { return channels_; }
  std::uint64_t LengthBytes() const override { return length_; }
  std::uint64_t PositionBytes() override;
  bool SetPositionBytes(std::uint64_t pos) override;
  std::uint32_t IsActive() override;

  bool Play(bool restart) override;
  bool Pause() override;
  bool Stop() override;
  bool SetRate(float hz) override;
  float Rate() const override { return rateHz_.load(std::memory_order_relaxed); }
  bool SetTempo(float tempo) override;
  float Tempo() const override { return tempo_.load(std::memory_order_relaxed); }
  std::uint32_t SetFlags(std::uint32_t flags, std::uint32_t mask) override;
  void OutputLost() override;

 private:
  enum class State { kStopped, kPlaying, kPaused };
  // Stream bytes from streamIndex on come from the file at filePos, ratio file frames per stream
  // frame (the tempo); a new one per seek, loop wrap and change of tempo.
  struct Segment {
    std::uint64_t streamIndex;
    std::uint64_t filePos;
    double ratio;
  };

  explicit PlaybackChannel(std::unique_ptr<AudioDecoder> decoder);

  // control_ held for all of these; they take the main loop's lock themselves.
  bool OpenStreamLocked(std::uint64_t filePos, bool corked);
  void CloseStreamLocked();
  bool CorkLocked(bool cork);
  std::uint64_t CurrentPositionLocked();
  std::uint64_t FilePosOf(std::int64_t streamIndex) const;

  // Main loop's lock held.
  void DropStream();
  bool StreamReady() const;
  bool StreamPending() const;  // asked for, not made by the server yet
  void StreamMade();           // applies what was asked of the stream while it was pending
  std::int64_t HeardIndex();
  std::int64_t BytesOfUsec(std::int64_t usec) const;
  void Pump();
  void RequestTiming();

  void FeederMain();
  bool Feed();
  // The tempo path, decode_ held: the next chunk through the stretcher into stretched_, or at the
  // file's end the stretcher's rest with the wrap or the end behind it.
  void StretchChunk();
  void ReceiveStretched();
  // control_ held: as much of stretched_ as the ring takes.
  bool HandOverStretched();

  static void OnStreamState(pa_stream* s, void* self);
  static void OnWrite(pa_stream* s, std::size_t nbytes, void* self);
  static void OnDrained(pa_stream* s, int success, void* self);

  const std::uint32_t sampleRate_;
  const std::uint32_t channels_;
  const std::uint32_t frameBytes_;
  const std::uint64_t length_;

  std::mutex control_;
  std::mutex decode_;
  std::unique_ptr<AudioDecoder> decoder_;  // guarded by decode_
  std::vector<std::uint8_t> scratch_;      // the feeder's own
  // Changed with control_ and decode_ held, once per new stream: a chunk decoded before the
  // change is not handed over after it.
  std::uint64_t generation_ = 0;
  // The tempo the current stream was opened with; changed with control_ and decode_ held.
  double feedTempo_ = 1.0;
  // The tempo path's state, the feeder's own (under decode_ or control_); a new stream resets it
  // with both held. At tempo 1 none of it is used: the decoded samples go to the ring unchanged.
  std::unique_ptr<soundtouch::SoundTouch> stretch_;
  std::vector<float> stretchBuffer_;
  std::vector<std::uint8_t> stretched_;  // 16-bit samples out of the stretcher, not in the ring yet
  std::size_t stretchedPos_ = 0;         // bytes of stretched_ already in the ring
  bool stretchedWrap_ = false;           // the file starts again behind stretched_
  bool stretchedEnd_ = false;            // the data ends behind stretched_
  bool justWrapped_ = false;             // nothing decoded since the last wrap
  std::uint64_t stretchedFilePos_ = 0;   // where the wrap starts or the data ends

  // Guarded by control_.
  std::shared_ptr<PulseConnection> conn_;  // the connection stream_ lives on
  std::deque<Segment> segments_;
  std::uint64_t pushed_ = 0;  // bytes pushed into the ring since the stream began
  std::uint64_t eofIndex_ = 0;
  std::uint64_t eofFilePos_ = 0;
  std::uint64_t lastPos_ = 0;  // last position reported, kept when the stream goes
  std::uint32_t streamRate_;   // the rate the stream plays at (Hz)
  bool variableRate_ = false;  // the stream was opened for rate changes

  // Changed only with both control_ and the main loop's lock held.
  pa_stream* stream_ = nullptr;
  pa_threaded_mainloop* loop_ = nullptr;
  PulseConnection* streamConn_ = nullptr;  // conn_, for the callbacks

  // Guarded by the main loop's lock.
  pa_operation* drainOp_ = nullptr;
  bool corked_ = true;
  bool connectedCorked_ = true;    // as the stream was asked for
  std::uint32_t pendingRate_ = 0;  // a rate asked for while the stream was pending; 0 none
  std::int64_t anchorIndex_ = 0;   // heard stream index at anchorUsec_
  std::int64_t anchorUsec_ = 0;
  bool anchorRunning_ = false;
  std::int64_t lastHeard_ = 0;
  std::int64_t lastTimingRequestUsec_ = 0;

  PcmRing ring_;
  std::atomic<State> state_{State::kStopped};
  std::atomic<std::uint64_t> written_{0};  // stream bytes handed to the server
  std::atomic<bool> eof_{false};           // the decoder is exhausted; set under control_
  std::atomic<bool> hasStream_{false};     // stream_ is there to be fed
  std::atomic<bool> ended_{false};         // the server has played everything
  std::atomic<bool> lost_{false};          // the stream failed (server gone)
  std::atomic<bool> needPump_{false};      // the server wanted more than the ring held
  std::atomic<bool> quit_{false};
  std::atomic<float> rateHz_;
  std::atomic<float> tempo_{1.0f};  // changed under control_
  std::atomic<std::uint32_t> loopFlags_{0};
  std::counting_semaphore<> wake_{0};
  std::thread feeder_;
};

}  // namespace AudioLib::detail
