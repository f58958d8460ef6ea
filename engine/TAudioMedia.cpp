#include "TAudioMedia.h"

#include <QTimer>
#include <cmath>
#include <limits>
#include <vector>

#include "ChannelTimes.h"
#include "TScanThread.h"
#include "TTessaroTimer.h"

namespace {

constexpr std::int32_t kMaxMs = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kTickMs = 200;
constexpr std::int32_t kDefaultFrequency = 44100;

std::vector<std::uint8_t> ReadAll(TStream& stream) {
  stream.SetPosition(0);
  std::vector<std::uint8_t> bytes;
  if (stream.Size() > 0) bytes.reserve(static_cast<std::size_t>(stream.Size()));
  std::uint8_t buffer[65536];
  for (std::size_t got; (got = stream.Read(buffer, sizeof buffer)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + got);
  return bytes;
}

std::int32_t ClampToInt32(std::int64_t value) {
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (value > kMaxMs) return kMaxMs;
  return static_cast<std::int32_t>(value);
}

}  // namespace

TAudioMedia::TAudioMedia()
    : Timer(std::make_unique<TTessaroTimer>()),
      Lyrics(std::make_unique<TLyricHandle>()),
      FileData(std::make_unique<TMemoryStream>()),
      ScanData(std::make_unique<TMemoryStream>()),
      scanContext_(std::make_unique<QObject>()) {
  Timer->SetOnTimer([this](TTessaroTimer*) { TimerTick(); });
  Timer->SetEnabled(false);
  Timer->SetInterval(kTickMs);
}

TAudioMedia::TAudioMedia(std::unique_ptr<TStream> AudioStream, std::unique_ptr<TStream> LyricStream)
    : TAudioMedia() {
  if (auto* memory = dynamic_cast<TMemoryStream*>(AudioStream.get())) {
    // Already whole in memory: a second copy of an hour-long file would cost its size again.
    FileData = std::make_unique<TMemoryStream>(memory->TakeBytes());
    AudioStream.reset();
  } else if (AudioStream) {
    FileData = std::make_unique<TMemoryStream>(ReadAll(*AudioStream));
    AudioStream.reset();
  }
  if (LyricStream) {
    LyricStream->SetPosition(0);
    Lyrics->LoadFromStream(*LyricStream);
    LyricStream.reset();
  }
}

TAudioMedia::~TAudioMedia() {
  // The scan decodes from FileData and hands its items to Lyrics: it stops first.
  scan_.reset();
  scanContext_.reset();
  Stop();
  Channel.Reset();
  GivenDecoding.Reset();
  FileData.reset();
  ScanData.reset();
  Lyrics.reset();
  Timer->SetEnabled(false);
  Timer.reset();
}

HRESULT TAudioMedia::QueryInterface(const TGUID& IID, void** Obj) {
  if (IID == IID_IAudioMedia) {
    if (Obj != nullptr) *Obj = static_cast<IAudioMedia*>(this);
    return S_OK;
  }
  return TMyInterfacedObject::QueryInterface(IID, Obj);
}

std::int32_t TAudioMedia::Open() {
  // Only a scan started here would use it.
  const TAudioHandle given(std::move(GivenDecoding));
  if (FileData->Size() == 0 || Opened) return 0;
  Opened = true;
  FileData->SetPosition(0);
  const auto& bytes = FileData->Bytes();
  // Made from the decoding channel the chart was read from where there is one: opening the bytes
  // again would scan every frame header again, on the window's thread before the first tick.
  if (given) Channel.Reset(AudioLib::ChannelDuplicate(given.Get(), 0));
  if (!Channel) Channel.Reset(AudioLib::StreamCreateFile(true, bytes.data(), 0, bytes.size(), 0));
  // The decoded format, also where no playback stream could be made (no sound server): a
  // decoding channel needs no server.
  TAudioHandle decoding;
  if (!Channel && !given)
    decoding.Reset(AudioLib::StreamCreateFile(true, bytes.data(), 0, bytes.size(), AudioLib::kStreamDecode));
  const AudioLib::Handle measured = Channel ? Channel.Get() : given ? given.Get() : decoding.Get();
  if (measured != 0) {
    AudioLib::ChannelGetInfo(measured, &Format);
    LengthBytes = AudioLib::ChannelGetLength(measured, AudioLib::kPosByte);
  }
  try {
    if (Lyrics->HasItems() || !ScanEnabled) return 0;
    // The scan decodes the same bytes the playback stream plays: neither changes them, and both
    // go before them, so a copy of its own (the file's size again, an hour's worth of memory
    // copying on the window's thread) buys nothing. ScanData stays empty.
    // The playback stream is measured, not the scan stream; without a server the decoding one,
    // so that the sentences are there for the moves and the list all the same.
    const std::int32_t lengthMs = AudioLib::ChannelLengthMs(measured);
    const std::uint32_t stepBytes = AudioLib::ChannelStepBytes(measured);
    // A duplicate of a decoding channel already made over these bytes reuses its scan of every
    // frame header, which opening would repeat.
    TAudioHandle scanChannel(given ? AudioLib::ChannelDuplicateDecode(given.Get()) : 0);
    if (!scanChannel) scanChannel.Reset(CreateScanChannel(*FileData));
    scan_ = std::make_unique<TScanThread>(std::move(scanChannel), lengthMs, Lyrics.get(), stepBytes,
                                          scanContext_.get());
    scan_->Start();
    ScanStarted = true;
  } catch (...) {
    Lyrics->Clear();
  }
  return 0;
}

void TAudioMedia::PlayFromStart(std::int32_t /*Ignored*/) {
  if (!Opened) return;
  CancelPlannedRepeat();
  MakeMissingChannel();
  AudioLib::ChannelPlay(Channel.Get(), true);
  Timer->SetEnabled(true);
}

void TAudioMedia::Play() {
  if (!Opened) return;
  MakeMissingChannel();
  AudioLib::ChannelPlay(Channel.Get(), false);
  Timer->SetEnabled(true);
}

void TAudioMedia::MakeMissingChannel() {
  // Opened while there was no sound server: one may be there now (the window connects again
  // before it plays). The same file, so the same format and length as measured without it.
  if (Channel || !Decodes() || AudioLib::GetOutputStatus() == AudioLib::OutputStatus::None) return;
  const auto& bytes = FileData->Bytes();
  Channel.Reset(AudioLib::StreamCreateFile(true, bytes.data(), 0, bytes.size(), 0));
  if (TempoPercent != 100) SetTempoPercent(TempoPercent);
}

void TAudioMedia::TogglePause() {
  if (!Opened) return;
  // Resuming in the loop's pause ends the pause: the listener has spoken.
  if (InRepeatPause()) {
    RepeatTimerFired();
    return;
  }
  switch (GetPlayState()) {
    case 0: AudioLib::ChannelPause(Channel.Get()); break;
    case 1: AudioLib::ChannelPlay(Channel.Get(), false); break;
    default: break;
  }
}

void TAudioMedia::Stop() {
  if (!Opened) return;
  CancelPlannedRepeat();
  AudioLib::ChannelStop(Channel.Get());
  Timer->SetEnabled(false);
}

void TAudioMedia::ResetABFor(std::int64_t Ms) {
  if (ABState != 0 && Ms < ABStartMs) ABState = 0;
  if (ABState == 2 && Ms > ABEndMs) ABState = 0;
}

void TAudioMedia::ResetRepeatsFor(std::int32_t Ms) {
  ResetABFor(Ms);
  if (SentenceRepeat &&
      (Ms < Lyrics->GetSentenceStart(RepeatAnchorMs) || Ms > Lyrics->GetSentenceEnd(RepeatAnchorMs)))
    SentenceRepeat = false;
}

void TAudioMedia::ReplaySentence() {
  if (!Opened || !Lyrics->HasItems()) return;
  const std::int32_t target = Lyrics->GetSentenceStart(GetPositionMs());
  ResetABFor(target);
  SetPositionMs(target);
}

void TAudioMedia::PreviousSentence() {
  if (!Opened || !Lyrics->HasItems()) return;
  const std::int64_t before = std::int64_t{Lyrics->GetSentenceStart(GetPositionMs())} - 1;
  const std::int32_t target = Lyrics->GetSentenceStart(ClampToInt32(before));
  ResetABFor(target);
  SetPositionMs(target);
}

void TAudioMedia::NextSentence() {
  if (!Opened || !Lyrics->HasItems()) return;
  const std::int32_t end = Lyrics->GetSentenceEnd(GetPositionMs());
  // In no sentence the end is the largest value and the next millisecond does not exist.
  if (end == kMaxMs) return;
  const std::int32_t target = end + 1;
  ResetABFor(target);
  SetPositionMs(target);
}

void TAudioMedia::SetPositionMs(std::int32_t Ms) {
  if (!Opened || IsStopped() || Ms < 0 || Ms > GetLengthMs()) return;
  if (!LoopSeeking) CancelPlannedRepeat();
  ResetRepeatsFor(Ms);
  // All 64 bits: the low 32 would wrap past 4 GiB of decoded audio (6 h 46 min of 44.1 kHz stereo).
  AudioLib::ChannelSetPosition(Channel.Get(), AudioLib::ChannelSeconds2Bytes(Channel.Get(), Ms / 1000.0),
                               AudioLib::kPosByte);
}

void TAudioMedia::CycleABRepeat() {
  if (!Opened || GetPlayState() != 0) return;
  CancelPlannedRepeat();
  switch (ABState) {
    case 0:
      ABState = 1;
      ABStartMs = GetPositionMs();
      SentenceRepeat = false;
      break;
    case 1:
      ABState = 2;
      ABEndMs = GetPositionMs();  // no order between A and B is enforced
      break;
    default:
      ABState = 0;
      ABStartMs = 0;
      ABEndMs = 0;
      break;
  }
}

void TAudioMedia::JumpToNinth(std::int32_t N) {
  // Halves to even: the default rounding mode of nearbyint.
  const double target = std::nearbyint(static_cast<double>(GetLengthMs()) * (static_cast<double>(N) - 1) / 9);
  if (!(std::fabs(target) < 2147483648.0)) return;  // a target no seek can take
  SetPositionMs(static_cast<std::int32_t>(target));
}

void TAudioMedia::SetLoop(bool Value) {
  Loop = Value;
  if (Opened && Value)
    AudioLib::ChannelFlags(Channel.Get(), AudioLib::kSampleLoop, AudioLib::kSampleLoop);
  else
    AudioLib::ChannelFlags(Channel.Get(), 0, AudioLib::kSampleLoop);
}

std::int32_t TAudioMedia::GetLengthMs() {
  if (!Opened) return 0;
  if (!Channel && Decodes()) return DecodedBytesToMs(LengthBytes);
  return AudioLib::ChannelLengthMs(Channel.Get());
}

// As the channel reckons its times, from the format alone.
std::int32_t TAudioMedia::DecodedBytesToMs(std::uint64_t Bytes) const {
  const std::uint64_t perSecond = std::uint64_t{Format.freq} * Format.chans * 2;
  const double ms =
      static_cast<double>(static_cast<std::int64_t>(Bytes)) / static_cast<double>(perSecond) * 1000;
  if (!(std::fabs(ms) < 2147483648.0)) return 0;
  return static_cast<std::int32_t>(ms);
}

std::int32_t TAudioMedia::GetPositionMs() {
  if (!Opened || IsStopped()) return 0;
  return AudioLib::ChannelBytesToMs(Channel.Get(),
                                    AudioLib::ChannelGetPosition(Channel.Get(), AudioLib::kPosByte));
}

void TAudioMedia::SetSentenceRepeat(bool On) {
  if (!Opened || IsStopped()) return;
  CancelPlannedRepeat();
  SentenceRepeat = On;
  if (!On) return;
  RepeatAnchorMs = GetPositionMs();
  if (ABState != 0 && Lyrics->GetSentenceStart(RepeatAnchorMs) < ABStartMs) ABState = 0;
  if (ABState == 2 && Lyrics->GetSentenceEnd(RepeatAnchorMs) > ABEndMs) ABState = 0;
}

std::uint8_t TAudioMedia::GetPlayState() {
  if (!Channel || !Opened) return 2;
  switch (AudioLib::ChannelIsActive(Channel.Get())) {
    case AudioLib::kActivePlaying: return 0;
    case AudioLib::kActivePaused: return 1;
    default: return 2;
  }
}

std::string TAudioMedia::GetCurrentText() { return Lyrics->GetTextAt(GetPositionMs()); }

std::int32_t TAudioMedia::GetFrequency() {
  if (!Opened) return kDefaultFrequency;
  float rate = 0;
  if (!AudioLib::ChannelGetAttribute(Channel.Get(), AudioLib::kAttribFreq, &rate) ||
      !(std::fabs(rate) < 2147483648.0f))
    return kDefaultFrequency;
  return static_cast<std::int32_t>(rate);
}

void TAudioMedia::SetTempoPercent(std::int32_t Percent) {
  TempoPercent = std::clamp(Percent, 50, 150);
  if (Channel)
    AudioLib::ChannelSlideAttribute(Channel.Get(), AudioLib::kAttribTempo,
                                    static_cast<float>(TempoPercent) / 100.0f, 0);
}

void TAudioMedia::SetSpeedStep(std::int32_t Step) {
  if (!Opened) return;
  const double rate = 44100.0 + (static_cast<double>(Step) - 10) * 1200;
  AudioLib::ChannelSlideAttribute(Channel.Get(), AudioLib::kAttribFreq, static_cast<float>(rate), 0);
}

bool TAudioMedia::IsTextShown(bool All) {
  if (!Opened || IsStopped()) return true;
  return All ? Lyrics->ShowAll() : Lyrics->IsTextShownAt(GetPositionMs());
}

void TAudioMedia::SetTextShown(bool All, bool Shown) {
  if (!Opened || IsStopped()) return;
  if (All)
    Lyrics->SetShowAll(Shown);
  else
    Lyrics->SetShownAt(GetPositionMs(), Shown);
}

std::int32_t TAudioMedia::BytesToMs(std::int64_t Bytes) {
  if (!Opened) return 0;
  // Without a playback stream (no sound server) the marks and the cut still need their times.
  if (!Channel && Decodes()) return DecodedBytesToMs(static_cast<std::uint64_t>(Bytes));
  return AudioLib::ChannelBytesToMs(Channel.Get(), static_cast<std::uint64_t>(Bytes));
}

void TAudioMedia::SetBytePosition(std::int64_t Bytes) {
  if (!Opened) return;
  // No repeat rule sees a byte seek; but in the learner's loop a click elsewhere is where the
  // listener wants to be: a step planned before it must not take them back, and a repeat whose
  // part it leaves ends, as a seek by time ends it.
  if (PlansRepeats()) {
    CancelPlannedRepeat();
    ResetRepeatsFor(BytesToMs(Bytes));
  }
  AudioLib::ChannelSetPosition(Channel.Get(), static_cast<std::uint64_t>(Bytes), AudioLib::kPosByte);
}

std::int64_t TAudioMedia::GetBytePosition() {
  if (!Opened) return 0;
  return static_cast<std::int64_t>(AudioLib::ChannelGetPosition(Channel.Get(), AudioLib::kPosByte));
}

void TAudioMedia::TimerTick() {
  if (PlansRepeats()) {
    if (ABState == 2) CheckPlannedRepeat(ABStartMs, ABEndMs, true);
    if (SentenceRepeat && Lyrics->HasItems())
      CheckPlannedRepeat(Lyrics->GetSentenceStart(RepeatAnchorMs), Lyrics->GetSentenceEnd(RepeatAnchorMs),
                         false);
  } else {
    if (ABState == 2 && std::int64_t{GetPositionMs()} >= std::int64_t{ABEndMs} - kTickMs)
      SetPositionMs(ABStartMs);
    if (SentenceRepeat && Lyrics->HasItems() &&
        std::int64_t{GetPositionMs()} >= std::int64_t{Lyrics->GetSentenceEnd(RepeatAnchorMs)} - kTickMs)
      SetPositionMs(Lyrics->GetSentenceStart(RepeatAnchorMs));
  }
  if (OnUpdate) {
    const TMediaNotifyEvent handler = OnUpdate;  // the callback may replace itself
    handler(this);
  }
}

bool TAudioMedia::IsScanning() const { return scan_ && !scan_->HandedOver(); }

std::unique_ptr<TMemoryStream> CopyToMemoryStream(TStream& Source) {
  Source.SetPosition(0);
  auto copy = std::make_unique<TMemoryStream>();
  copy->CopyFrom(Source, Source.Size());
  return copy;
}
