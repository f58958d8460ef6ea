// The heard position is estimated from the server's timing reports: its read index less the sink's
// latency, moved on by the time since the report at the stream's current rate. Until a report newer
// than the last cork, uncork or rate change arrives, the estimate runs from an anchor taken at that
// change. Stream bytes map to file bytes through segments, one per seek (a new stream) or loop wrap.
//
// At a tempo other than 1 the decoded samples pass a time stretcher (SoundTouch) before the ring.
// A change of tempo opens a new stream at the heard position, so the stretcher starts empty and
// each stream byte of the segment maps to the file at the segment's ratio; what the stretcher holds
// at a wrap or the end is flushed out before the next segment starts, so its latency never shifts
// the mapping.

#include "PlaybackChannel.h"

#include <pulse/sample.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include <soundtouch/SoundTouch.h>

#include "PulseOutput.h"

namespace AudioLib::detail {
namespace {

constexpr pa_usec_t kTargetLatencyUsec = 250 * PA_USEC_PER_MSEC;
constexpr std::int64_t kTimingRefreshUsec = 100 * 1000;
constexpr std::size_t kDecodeChunkFrames = 2048;  // about 46 ms at 44100 Hz

std::int64_t NowUsec() {
  timeval tv{};
  pa_gettimeofday(&tv);
  return static_cast<std::int64_t>(pa_timeval_load(&tv));
}

void Unref(pa_operation* op) {
  if (op) pa_operation_unref(op);
}

}  // namespace

std::shared_ptr<PlaybackChannel> PlaybackChannel::Create(std::unique_ptr<AudioDecoder> decoder) {
  if (!decoder || decoder->Channels() == 0 || decoder->SampleRate() == 0) return nullptr;
  std::shared_ptr<PlaybackChannel> channel(new PlaybackChannel(std::move(decoder)));
  {
    std::lock_guard lock(channel->control_);
    if (!channel->OpenStreamLocked(0, true)) return nullptr;
  }
  channel->feeder_ = std::thread(&PlaybackChannel::FeederMain, channel.get());
  PulseOutput::Instance().Register(channel);
  return channel;
}

PlaybackChannel::PlaybackChannel(std::unique_ptr<AudioDecoder> decoder)
    : sampleRate_(decoder->SampleRate()),
      channels_(decoder->Channels()),
      frameBytes_(decoder->FrameBytes()),
      length_(decoder->LengthBytes()),
      decoder_(std::move(decoder)),
      scratch_(kDecodeChunkFrames * frameBytes_),
      streamRate_(sampleRate_),
      // About a second of audio at the file's rate: the feeder stays well ahead of the server.
      ring_(std::max<std::size_t>(std::size_t{sampleRate_} * frameBytes_,
                                  16 * kDecodeChunkFrames * frameBytes_)),
      rateHz_(static_cast<float>(sampleRate_)) {}

PlaybackChannel::~PlaybackChannel() {
  quit_.store(true);
  wake_.release();
  if (feeder_.joinable()) feeder_.join();
  std::lock_guard lock(control_);
  CloseStreamLocked();
}

bool PlaybackChannel::OpenStreamLocked(std::uint64_t filePos, bool corked) {
  CloseStreamLocked();
  auto conn = PulseOutput::Instance().Connection();
  if (!conn) return false;
  filePos = std::min(filePos, length_);
  filePos -= filePos % frameBytes_;
  const double tempo = tempo_.load();
  pa_sample_spec format{PA_SAMPLE_S16LE, streamRate_, static_cast<std::uint8_t>(channels_)};
  if (!pa_sample_spec_valid(&format)) return false;
  {
    // No stream is there, so neither the server's callbacks nor the feeder's hand-over touch
    // the ring meanwhile; a chunk the feeder is decoding now is dropped by the new generation.
    std::lock_guard decode(decode_);
    ++generation_;
    if (!decoder_->SeekBytes(filePos)) return false;
    filePos = decoder_->PositionBytes();
    ring_.Reset();
    feedTempo_ = tempo;
    stretched_.clear();
    stretchedPos_ = 0;
    stretchedWrap_ = stretchedEnd_ = justWrapped_ = false;
    if (tempo != 1.0) {
      if (!stretch_) {
        stretch_ = std::make_unique<soundtouch::SoundTouch>();
        stretch_->setSampleRate(sampleRate_);
        stretch_->setChannels(channels_);
        stretchBuffer_.resize(kDecodeChunkFrames * channels_);
      }
      stretch_->clear();
      stretch_->setTempo(tempo);
    }
  }

  PulseConnection::Lock lock(*conn);
  segments_.assign(1, Segment{0, filePos, tempo});
  pushed_ = 0;
  eofIndex_ = 0;
  eofFilePos_ = length_;
  lastPos_ = filePos;
  written_.store(0);
  eof_.store(false);
  ended_.store(false);
  lost_.store(false);
  needPump_.store(false);
  corked_ = corked;
  connectedCorked_ = corked;
  pendingRate_ = 0;
  anchorIndex_ = 0;
  anchorUsec_ = NowUsec();
  anchorRunning_ = !corked;
  lastHeard_ = 0;
  lastTimingRequestUsec_ = anchorUsec_;

  pa_stream* s = pa_stream_new(conn->Context(), "Playback", &format, nullptr);
  if (!s) return false;
  stream_ = s;
  loop_ = conn->Mainloop();
  streamConn_ = conn.get();
  conn_ = conn;
  pa_stream_set_state_callback(s, &PlaybackChannel::OnStreamState, this);
  pa_stream_set_write_callback(s, &PlaybackChannel::OnWrite, this);

  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLatencyUsec, &format));
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  auto flags = static_cast<pa_stream_flags_t>(
      PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_NOT_MONOTONIC |
      (variableRate_ ? PA_STREAM_VARIABLE_RATE : 0) | (corked ? PA_STREAM_START_CORKED : 0));
  bool ok = pa_stream_connect_playback(s, nullptr, &attr, flags, nullptr, nullptr) >= 0;
  if (ok) {
    // A server that does not answer in time leaves the stream pending rather than the caller
    // waiting: the server makes it when it resumes, and a server that is gone fails it.
    conn->WaitLocked([s] { return pa_stream_get_state(s) != PA_STREAM_CREATING; },
                     PulseConnection::kAnswerTimeoutUsec);
    ok = PA_STREAM_IS_GOOD(pa_stream_get_state(s));
  }
  if (!ok) {
    DropStream();
    conn_.reset();  // `conn` keeps it alive until the lock is released
    return false;
  }
  hasStream_.store(true);
  wake_.release();
  return true;
}

void PlaybackChannel::DropStream() {
  if (drainOp_) {
    // A pending drain must not call back into a channel that may be gone by then.
    pa_operation_cancel(drainOp_);
    pa_operation_unref(drainOp_);
    drainOp_ = nullptr;
  }
  hasStream_.store(false);
  if (!stream_) return;
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_set_write_callback(stream_, nullptr, nullptr);
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  stream_ = nullptr;
  loop_ = nullptr;
  streamConn_ = nullptr;
}

void PlaybackChannel::CloseStreamLocked() {
  if (!conn_) return;
  {
    PulseConnection::Lock lock(*conn_);
    DropStream();
  }
  conn_.reset();  // may end the connection after Free: never on the loop's thread
}

bool PlaybackChannel::StreamReady() const {
  return stream_ && !lost_.load() && pa_stream_get_state(stream_) == PA_STREAM_READY;
}

bool PlaybackChannel::StreamPending() const {
  return stream_ && !lost_.load() && pa_stream_get_state(stream_) == PA_STREAM_CREATING;
}

void PlaybackChannel::StreamMade() {
  if (streamConn_) streamConn_->MarkAnswered();
  if (corked_ != connectedCorked_) Unref(pa_stream_cork(stream_, corked_ ? 1 : 0, nullptr, nullptr));
  connectedCorked_ = corked_;
  if (pendingRate_ != 0) Unref(pa_stream_update_sample_rate(stream_, pendingRate_, nullptr, nullptr));
  pendingRate_ = 0;
  // The time spent pending was not heard.
  anchorIndex_ = lastHeard_;
  anchorUsec_ = NowUsec();
  anchorRunning_ = !corked_;
  RequestTiming();
}

bool PlaybackChannel::CorkLocked(bool cork) {
  if (!conn_) return false;
  PulseConnection::Lock lock(*conn_);
  if (StreamPending()) {
    corked_ = cork;  // applied once the server has made the stream
    return true;
  }
  if (!StreamReady()) return false;
  if (corked_ == cork) return true;
  // Re-anchor the estimate here: reports taken before the change no longer apply.
  anchorIndex_ = HeardIndex();
  anchorUsec_ = NowUsec();
  anchorRunning_ = !cork;
  corked_ = cork;
  Unref(pa_stream_cork(stream_, cork ? 1 : 0, nullptr, nullptr));
  RequestTiming();
  return true;
}

std::int64_t PlaybackChannel::BytesOfUsec(std::int64_t usec) const {
  const auto frames = static_cast<std::int64_t>(
      std::llround(static_cast<double>(usec) * streamRate_ / static_cast<double>(PA_USEC_PER_SEC)));
  return frames * frameBytes_;
}

std::int64_t PlaybackChannel::HeardIndex() {
  std::int64_t index = lastHeard_;
  if (StreamReady() && !corked_) {
    const std::int64_t now = NowUsec();
    const pa_timing_info* ti = pa_stream_get_timing_info(stream_);
    if (ti && !ti->read_index_corrupt &&
        static_cast<std::int64_t>(pa_timeval_load(&ti->timestamp)) >= anchorUsec_) {
      index = ti->read_index - BytesOfUsec(static_cast<std::int64_t>(ti->sink_usec));
      if (ti->playing) index += BytesOfUsec(now - static_cast<std::int64_t>(pa_timeval_load(&ti->timestamp)));
    } else if (anchorRunning_) {
      index = anchorIndex_ + BytesOfUsec(now - anchorUsec_);
    }
    if (now - lastTimingRequestUsec_ > kTimingRefreshUsec) RequestTiming();
  }
  // Never behind what was already reported, never ahead of what the server was given.
  index = std::clamp(index, lastHeard_,
                     std::max<std::int64_t>(lastHeard_, static_cast<std::int64_t>(written_.load())));
  lastHeard_ = index;
  return index;
}

void PlaybackChannel::RequestTiming() {
  lastTimingRequestUsec_ = NowUsec();
  Unref(pa_stream_update_timing_info(stream_, nullptr, nullptr));
}

std::uint64_t PlaybackChannel::FilePosOf(std::int64_t streamIndex) const {
  const auto index = static_cast<std::uint64_t>(std::max<std::int64_t>(streamIndex, 0));
  if (eof_.load() && index >= eofIndex_) return eofFilePos_;
  auto seg = std::find_if(segments_.rbegin(), segments_.rend(),
                          [index](const Segment& s) { return s.streamIndex <= index; });
  if (seg == segments_.rend()) return segments_.empty() ? 0 : segments_.front().filePos;
  std::uint64_t offset = index - seg->streamIndex;
  if (seg->ratio != 1.0)
    offset = static_cast<std::uint64_t>(static_cast<double>(offset / frameBytes_) * seg->ratio) * frameBytes_;
  return std::min(length_, seg->filePos + offset);
}

std::uint64_t PlaybackChannel::CurrentPositionLocked() {
  if (ended_.load()) return lastPos_ = eofFilePos_;
  if (!conn_ || lost_.load()) return lastPos_;
  std::int64_t index;
  {
    PulseConnection::Lock lock(*conn_);
    if (!StreamReady()) return lastPos_;
    index = HeardIndex();
  }
  // Segments wholly behind the listener are done with.
  while (segments_.size() > 1 &&
         segments_[1].streamIndex <= static_cast<std::uint64_t>(std::max<std::int64_t>(index, 0)))
    segments_.pop_front();
  return lastPos_ = FilePosOf(index);
}

std::uint64_t PlaybackChannel::PositionBytes() {
  std::lock_guard lock(control_);
  return CurrentPositionLocked();
}

bool PlaybackChannel::SetPositionBytes(std::uint64_t pos) {
  std::lock_guard lock(control_);
  const bool playing = state_.load() == State::kPlaying && !ended_.load() && !lost_.load();
  if (!playing && state_.load() == State::kPlaying) state_.store(State::kStopped);
  if (!OpenStreamLocked(pos, !playing)) {
    // No server: remember the place for when playback can start again.
    pos = std::min(pos, length_);
    lastPos_ = pos - pos % frameBytes_;
    state_.store(State::kStopped);
  }
  return true;
}

std::uint32_t PlaybackChannel::IsActive() {
  if (lost_.load() || ended_.load()) return kActiveStopped;
  switch (state_.load()) {
    case State::kPlaying:
      // Also while the server's buffer has run dry: the data is in memory and comes again at once.
      return kActivePlaying;
    case State::kPaused: return kActivePaused;
    case State::kStopped: break;
  }
  return kActiveStopped;
}

bool PlaybackChannel::Play(bool restart) {
  std::lock_guard lock(control_);
  bool ok;
  if (restart || ended_.load()) {
    ok = OpenStreamLocked(0, false);  // a channel that played to its end starts over
  } else if (!conn_ || !stream_ || lost_.load()) {
    ok = OpenStreamLocked(lastPos_, false);
  } else {
    ok = CorkLocked(false);
  }
  if (ok) state_.store(State::kPlaying);
  return ok;
}

bool PlaybackChannel::Pause() {
  std::lock_guard lock(control_);
  if (state_.load() != State::kPlaying || ended_.load() || lost_.load()) return false;
  lastPos_ = CurrentPositionLocked();
  if (!CorkLocked(true)) return false;
  state_.store(State::kPaused);
  return true;
}

bool PlaybackChannel::Stop() {
  std::lock_guard lock(control_);
  if (!lost_.load() && !ended_.load()) {
    lastPos_ = CurrentPositionLocked();
    CorkLocked(true);  // the buffered data stays, so playing again continues seamlessly
  }
  state_.store(State::kStopped);
  return true;
}

bool PlaybackChannel::SetRate(float hz) {
  if (!(hz >= 1.0f && hz <= static_cast<float>(PA_RATE_MAX))) return false;
  std::lock_guard lock(control_);
  rateHz_.store(hz);
  const auto rate = static_cast<std::uint32_t>(hz);
  if (!variableRate_) {
    if (rate == streamRate_) return true;
    // A variable-rate stream always passes the server's resampler; until the first change of
    // rate the stream is a fixed-rate one, which reaches the device sample for sample. The
    // change reopens it once at the heard position.
    variableRate_ = true;
    const bool live = conn_ && stream_ && !lost_.load() && !ended_.load();
    const bool playing = state_.load() == State::kPlaying;
    const std::uint64_t pos = live ? CurrentPositionLocked() : 0;
    streamRate_ = rate;
    if (live) OpenStreamLocked(pos, !playing);
    return true;
  }
  if (!conn_) {
    streamRate_ = rate;
    return true;
  }
  PulseConnection::Lock loopLock(*conn_);
  if (StreamPending()) pendingRate_ = rate;
  if (!StreamReady()) {
    streamRate_ = rate;
    return true;
  }
  anchorIndex_ = HeardIndex();
  anchorUsec_ = NowUsec();
  anchorRunning_ = !corked_;
  streamRate_ = rate;
  Unref(pa_stream_update_sample_rate(stream_, rate, nullptr, nullptr));
  RequestTiming();
  return true;
}

bool PlaybackChannel::SetTempo(float tempo) {
  if (!(tempo >= kTempoMin && tempo <= kTempoMax)) return false;
  std::lock_guard lock(control_);
  if (tempo == tempo_.load()) return true;
  tempo_.store(tempo);
  // Without a live stream the tempo applies from the next one (play, seek).
  if (!conn_ || !stream_ || lost_.load() || ended_.load()) return true;
  const bool playing = state_.load() == State::kPlaying;
  const std::uint64_t pos = CurrentPositionLocked();
  if (!OpenStreamLocked(pos, !playing)) {
    lastPos_ = pos;
    state_.store(State::kStopped);
  }
  return true;
}

std::uint32_t PlaybackChannel::SetFlags(std::uint32_t flags, std::uint32_t mask) {
  std::uint32_t current = loopFlags_.load();
  while (!loopFlags_.compare_exchange_weak(current, (current & ~mask) | (flags & mask))) {
  }
  return (current & ~mask) | (flags & mask);
}

void PlaybackChannel::OutputLost() {
  std::lock_guard lock(control_);
  lastPos_ = CurrentPositionLocked();
  CloseStreamLocked();
  lost_.store(true);
  state_.store(State::kStopped);
}

bool PlaybackChannel::Feed() {
  if (!hasStream_.load() || lost_.load() || eof_.load() || ring_.Writable() < frameBytes_) return false;
  std::uint64_t generation;
  std::size_t got = 0;
  bool wrapped = false;
  std::uint64_t wrapFilePos = 0;
  std::uint64_t endFilePos = 0;
  bool stretching;
  {
    std::lock_guard decode(decode_);
    generation = generation_;
    stretching = feedTempo_ != 1.0;
    if (stretching) {
      if (stretchedPos_ == stretched_.size() && !stretchedWrap_ && !stretchedEnd_) StretchChunk();
    } else {
      // Only the feeder adds to the ring, and a reset comes with a new generation: the room seen
      // here is there at the hand-over unless the chunk is dropped anyway.
      std::size_t want = std::min(scratch_.size(), ring_.Writable());
      want -= want % frameBytes_;
      if (want == 0) return false;
      got = decoder_->Read(scratch_.data(), want);
      if (got == 0 && (loopFlags_.load() & kSampleLoop) && decoder_->SeekBytes(0)) {
        // Wrap; a wrap that gives nothing (an empty decoder) ends the data instead of spinning.
        wrapped = true;
        wrapFilePos = decoder_->PositionBytes();
        got = decoder_->Read(scratch_.data(), want);
      }
      if (got == 0) endFilePos = decoder_->PositionBytes();
    }
  }
  std::lock_guard lock(control_);
  if (generation != generation_ || !stream_ || lost_.load()) return !quit_.load();
  if (stretching) return HandOverStretched();
  if (wrapped) segments_.push_back(Segment{pushed_, wrapFilePos, 1.0});
  if (got == 0) {
    eofIndex_ = pushed_;
    eofFilePos_ = endFilePos;
    eof_.store(true);
    needPump_.store(true);  // so the drain is asked for even if the server wants nothing now
    return false;
  }
  ring_.Push(scratch_.data(), got);
  pushed_ += got;
  return true;
}

void PlaybackChannel::StretchChunk() {
  stretched_.clear();
  stretchedPos_ = 0;
  const std::size_t got = decoder_->Read(scratch_.data(), scratch_.size());
  if (got == 0) {
    stretch_->flush();
    ReceiveStretched();
    stretch_->clear();
    // A wrap that gives nothing (an empty decoder) ends the data instead of spinning.
    if (!justWrapped_ && (loopFlags_.load() & kSampleLoop) && decoder_->SeekBytes(0)) {
      stretchedWrap_ = true;
      justWrapped_ = true;
    } else {
      stretchedEnd_ = true;
    }
    stretchedFilePos_ = decoder_->PositionBytes();
    return;
  }
  justWrapped_ = false;
  const std::size_t samples = got / 2;
  for (std::size_t i = 0; i < samples; ++i) {
    std::int16_t v;
    std::memcpy(&v, scratch_.data() + 2 * i, 2);
    stretchBuffer_[i] = static_cast<float>(v) * (1.0f / 32768.0f);
  }
  stretch_->putSamples(stretchBuffer_.data(), static_cast<unsigned>(got / frameBytes_));
  ReceiveStretched();
}

void PlaybackChannel::ReceiveStretched() {
  const auto frames = static_cast<unsigned>(stretchBuffer_.size() / channels_);
  while (const unsigned got = stretch_->receiveSamples(stretchBuffer_.data(), frames)) {
    const std::size_t samples = std::size_t{got} * channels_;
    const std::size_t at = stretched_.size();
    stretched_.resize(at + 2 * samples);
    for (std::size_t i = 0; i < samples; ++i) {
      const auto v =
          static_cast<std::int16_t>(std::clamp(std::lrint(stretchBuffer_[i] * 32768.0f), -32768L, 32767L));
      std::memcpy(stretched_.data() + at + 2 * i, &v, 2);
    }
  }
}

bool PlaybackChannel::HandOverStretched() {
  std::size_t n = std::min(stretched_.size() - stretchedPos_, ring_.Writable());
  n -= n % frameBytes_;
  if (n > 0) {
    ring_.Push(stretched_.data() + stretchedPos_, n);
    stretchedPos_ += n;
    pushed_ += n;
  }
  if (stretchedPos_ < stretched_.size()) return false;  // the ring is full
  if (stretchedWrap_) {
    segments_.push_back(Segment{pushed_, stretchedFilePos_, feedTempo_});
    stretchedWrap_ = false;
  }
  if (stretchedEnd_) {
    eofIndex_ = pushed_;
    eofFilePos_ = stretchedFilePos_;
    eof_.store(true);
    needPump_.store(true);
    return false;
  }
  return true;
}

void PlaybackChannel::FeederMain() {
  bool more = false;
  while (!quit_.load()) {
    // Decode a chunk at a time until the ring is full; then sleep until the server has taken
    // some (Pump wakes us) or a control call changed the stream. Nothing else needs the feeder,
    // so a paused or stopped channel leaves it asleep.
    if (!more) {
      wake_.acquire();
      while (wake_.try_acquire()) {
      }
    }
    if (quit_.load()) break;
    more = Feed();
    // The server asked for more than the ring held: hand it the new data now.
    if (!needPump_.exchange(false)) continue;
    std::shared_ptr<PulseConnection> conn;
    {
      std::lock_guard lock(control_);
      conn = conn_;
    }
    if (conn) {
      PulseConnection::Lock lock(*conn);
      Pump();
    }
  }
}

void PlaybackChannel::Pump() {
  if (!StreamReady()) return;
  pa_stream* s = stream_;
  std::size_t want = pa_stream_writable_size(s);
  if (want == static_cast<std::size_t>(-1)) return;
  while (want >= frameBytes_) {
    std::size_t n = std::min(want, ring_.Readable());
    n -= n % frameBytes_;
    if (n == 0) break;
    void* buffer = nullptr;
    std::size_t size = n;
    if (pa_stream_begin_write(s, &buffer, &size) < 0 || buffer == nullptr) break;
    size = std::min(size, n);
    size -= size % frameBytes_;
    if (size == 0) {
      pa_stream_cancel_write(s);
      break;
    }
    ring_.Pop(buffer, size);
    if (pa_stream_write(s, buffer, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
    written_.fetch_add(size);
    want -= size;
  }
  if (want >= frameBytes_) needPump_.store(true);
  if (eof_.load() && ring_.Readable() == 0 && drainOp_ == nullptr && !ended_.load())
    drainOp_ = pa_stream_drain(s, &PlaybackChannel::OnDrained, this);
  wake_.release();
}

void PlaybackChannel::OnStreamState(pa_stream* s, void* self) {
  auto* channel = static_cast<PlaybackChannel*>(self);
  if (s == channel->stream_) {
    const pa_stream_state_t state = pa_stream_get_state(s);
    if (!PA_STREAM_IS_GOOD(state))
      channel->lost_.store(true);
    else if (state == PA_STREAM_READY)
      channel->StreamMade();
  }
  if (channel->loop_) pa_threaded_mainloop_signal(channel->loop_, 0);
}

void PlaybackChannel::OnWrite(pa_stream* s, std::size_t /*nbytes*/, void* self) {
  auto* channel = static_cast<PlaybackChannel*>(self);
  if (s != channel->stream_) return;
  if (channel->streamConn_) channel->streamConn_->MarkAnswered();
  channel->Pump();
}

void PlaybackChannel::OnDrained(pa_stream* s, int success, void* self) {
  auto* channel = static_cast<PlaybackChannel*>(self);
  if (s != channel->stream_) return;
  if (channel->drainOp_) {
    pa_operation_unref(channel->drainOp_);
    channel->drainOp_ = nullptr;
  }
  if (success) channel->ended_.store(true);
}

std::shared_ptr<AudioChannel> CreatePlaybackChannel(std::unique_ptr<AudioDecoder> decoder) {
  return PlaybackChannel::Create(std::move(decoder));
}

}  // namespace AudioLib::detail
