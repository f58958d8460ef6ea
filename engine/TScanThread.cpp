#include "TScanThread.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <limits>
#include <optional>
#include <stdexcept>

#include "TMemoryStream.h"

namespace {

constexpr std::int32_t kStepMs = 20;
constexpr std::uint32_t kQuietLevel = 327;     // of 32768
constexpr std::int32_t kPauseBeforeOnset = 3;  // quiet steps an onset needs more than
constexpr std::int32_t kMinSpacingMs = 5000;
constexpr std::int32_t kCandidateBar = 9;
constexpr std::int32_t kLongPause = 25;
constexpr std::int32_t kForcedSplitMs = 20000;
constexpr std::uint32_t kEndMark = 0xFFFFFFFFu;
constexpr int kHandOverPollMs = 10;
// How long a scan waits for a chart of its file to take its offer of the readings: the window draws
// the chart right after it opens the file.
constexpr std::chrono::milliseconds kChartGrace{300};
constexpr std::int32_t kLastItemEndMs = std::numeric_limits<std::int32_t>::max() - 1;

std::int32_t SentenceStart(const TPauseOnset& onset) {
  return onset.OnsetTimeMs - (onset.QuietSteps / 3) * kStepMs;
}

}  // namespace

AudioLib::Handle CreateScanChannel(const TMemoryStream& Data) {
  return CreateScanChannel(Data.Bytes().data(), Data.Bytes().size());
}

AudioLib::Handle CreateScanChannel(const std::uint8_t* Data, std::size_t Size) {
  AudioLib::Handle handle = AudioLib::StreamCreateFile(true, Data, 0, Size, AudioLib::kStreamDecode);
  if (handle == 0)
    handle = AudioLib::MusicLoad(true, Data, 0, static_cast<std::uint32_t>(Size), AudioLib::kMusicDecode, 0);
  return handle;
}

void TOnsetCounter::Step(std::uint32_t Left, std::uint32_t Right) {
  if (Left < kQuietLevel && Right < kQuietLevel) {
    ++quiet_;
  } else if (quiet_ > kPauseBeforeOnset) {
    onsets_.push_back({TimeOfStep(counted_), quiet_});
    quiet_ = 0;
  }
  // A loud step after 3 quiet steps or fewer keeps the count: short gaps inside speech add up
  // until an onset is recorded.
  ++counted_;
}

// Counted from the step's bytes, so that times do not drift where a step is not exactly 20 ms;
// where it is, this is Step × 20.
std::int32_t TOnsetCounter::TimeOfStep(std::int32_t Step) const {
  if (stepBytes_ == 0 || bytesPerSecond_ == 0) return Step * kStepMs;
  return static_cast<std::int32_t>(std::int64_t{Step} * stepBytes_ * 1000 /
                                   static_cast<std::int64_t>(bytesPerSecond_));
}

namespace {

// The counting of the measuring pass over the readings Next gives, in order.
template <class NextReading>
std::vector<TPauseOnset> CountOnsets(AudioLib::Handle ScanChannel, std::int32_t LengthMs,
                                     std::uint32_t StepBytes, const std::atomic<bool>* Stop,
                                     NextReading Next) {
  AudioLib::ChannelInfo info;
  const std::uint64_t bytesPerSecond =
      AudioLib::ChannelGetInfo(ScanChannel, &info) ? std::uint64_t{info.freq} * info.chans * 2 : 0;
  TOnsetCounter counter(StepBytes, bytesPerSecond);
  std::uint32_t lastIndex = 0;
  // The last step as the steps are counted: the length in steps of StepBytes, not of 20 ms.
  const auto limit = static_cast<std::uint32_t>(
      StepBytes != 0 && bytesPerSecond != 0 && LengthMs >= 0
          ? std::uint64_t{static_cast<std::uint32_t>(LengthMs)} * bytesPerSecond / 1000 / StepBytes
          : static_cast<std::uint64_t>(static_cast<std::uint32_t>(LengthMs / kStepMs)));
  for (;;) {
    if (Stop != nullptr && Stop->load(std::memory_order_relaxed)) throw EScanStopped{};
    std::optional<TLevelReading> reading = Next();
    if (!reading) break;  // the readings handed over end
    std::uint32_t index = kEndMark;
    if (reading->Active) {
      if (StepBytes == 0) throw std::domain_error("level scan: a step of 0 bytes");
      index = static_cast<std::uint32_t>(reading->Position / StepBytes);
    }
    // The level call moves the decoding position on, so a reading that did not reach the next
    // step is dropped.
    if (index <= lastIndex) continue;
    counter.Step(reading->Level & 0xFFFFu, reading->Level >> 16);
    // The end mark is above every limit, so the pass ends one step after decoding does.
    if (index > limit) break;
    lastIndex = index;
  }
  return counter.TakeOnsets();
}

}  // namespace

std::vector<TPauseOnset> MeasurePauseOnsets(AudioLib::Handle ScanChannel, std::int32_t LengthMs,
                                            std::uint32_t StepBytes, const std::atomic<bool>* Stop,
                                            TWaveReadLayout Layout) {
  // The readings are taken in chunks on the cores the process may use where the file allows, and
  // counted in order, exactly as the live readings would be; the rest, or all of a file that does
  // not allow it, live.
  std::optional<std::vector<TLevelReading>> taken;
  if (Layout.Threads != 1 && StepBytes != 0 && (Stop == nullptr || !Stop->load()))
    taken = ReadLevelsInChunks(ScanChannel, Layout, Stop);
  std::size_t next = 0;
  return CountOnsets(ScanChannel, LengthMs, StepBytes, Stop, [&]() -> std::optional<TLevelReading> {
    if (taken && next < taken->size()) return (*taken)[next++];
    TLevelReading r;
    r.Level = AudioLib::ChannelGetLevel(ScanChannel);
    r.Active = AudioLib::ChannelIsActive(ScanChannel) == AudioLib::kActivePlaying;
    if (r.Active && StepBytes != 0)
      r.Position = AudioLib::ChannelGetPosition(ScanChannel, AudioLib::kPosByte);
    return r;
  });
}

std::vector<TPauseOnset> MeasurePauseOnsets(const std::vector<TLevelReading>& Readings,
                                            AudioLib::Handle ScanChannel, std::int32_t LengthMs,
                                            std::uint32_t StepBytes) {
  std::size_t next = 0;
  return CountOnsets(ScanChannel, LengthMs, StepBytes, nullptr, [&]() -> std::optional<TLevelReading> {
    if (next < Readings.size()) return Readings[next++];
    return std::nullopt;
  });
}

std::vector<std::int32_t> ChooseSentenceStarts(const std::vector<TPauseOnset>& Onsets) {
  std::vector<std::int32_t> starts;
  std::size_t last = 0;
  std::int32_t best = kCandidateBar;
  std::size_t candidate = 0;
  const auto since = [&](std::size_t i) { return Onsets[i].OnsetTimeMs - Onsets[last].OnsetTimeMs; };
  const auto choose = [&](std::size_t c) {
    starts.push_back(SentenceStart(Onsets[c]));
    last = c;
    best = kCandidateBar;
  };
  for (std::size_t i = 0; i < Onsets.size(); ++i) {
    if (i == 0) {
      starts.push_back(std::max(0, SentenceStart(Onsets[0])));
      last = 0;
      continue;
    }
    if (since(i) < kMinSpacingMs) continue;
    // Only a strictly longer pause replaces the candidate: ties go to the earlier onset.
    if (Onsets[i].QuietSteps > best) {
      best = Onsets[i].QuietSteps;
      candidate = i;
    }
    if (best >= kLongPause) {
      choose(candidate);
      continue;
    }
    if (since(i) <= kForcedSplitMs) continue;
    // Forced split: the longest pause at least the spacing after the last choice; onset i
    // itself qualifies, so there always is one.
    best = 0;
    for (std::size_t j = last + 1; j <= i; ++j) {
      if (since(j) >= kMinSpacingMs && Onsets[j].QuietSteps > best) {
        best = Onsets[j].QuietSteps;
        candidate = j;
      }
    }
    choose(candidate);
  }
  return starts;
}

std::vector<TLyricItem> MakeSentenceItems(const std::vector<std::int32_t>& Starts) {
  std::vector<TLyricItem> items(Starts.size());
  for (std::size_t i = 0; i < Starts.size(); ++i) {
    items[i].StartMs = Starts[i];
    items[i].EndMs = i + 1 < Starts.size() ? Starts[i + 1] - 1 : kLastItemEndMs;
  }
  return items;
}

TScanThread::TScanThread(TAudioHandle ScanChannel, std::int32_t LengthMs, TLyricHandle* Lyrics,
                         std::uint32_t StepBytes, QObject* Context, std::unique_ptr<TMemoryStream> ScanData)
    : scanData_(std::move(ScanData)),
      ScanChannel(std::move(ScanChannel)),
      Lyrics(Lyrics),
      LengthMs(LengthMs),
      StepBytes(StepBytes),
      context_(Context) {}

TScanThread::~TScanThread() {
  Terminate();
  WaitFor();
}

void TScanThread::Start() {
  if (thread_.joinable()) return;
  // Offered before the run starts, so that a chart drawn right after finds it. Only an MPEG
  // stream's: a module has no chart.
  if (scanData_ && TAudioHandle(AudioLib::ChannelDuplicateDecode(ScanChannel.Get())).Get() != 0)
    offer_ = std::make_unique<TLevelOffer>(scanData_->Bytes().data(), scanData_->Bytes().size());
  // Made here, on the store's thread, with everything it reads: it looks for the result every
  // few milliseconds and hands it over in one step.
  if (context_ == nullptr) {
    handedOver_->store(true);  // nowhere to hand a result to
    thread_ = std::thread([this] { Execute(); });
    return;
  }
  auto* poll = new QTimer(context_);
  poll->setInterval(kHandOverPollMs);
  QObject::connect(poll, &QTimer::timeout, poll,
                   [poll, lyrics = Lyrics, result = result_, handedOver = handedOver_] {
                     bool stopped = false;
                     bool failed = false;
                     std::vector<TLyricItem> items;
                     {
                       std::lock_guard<std::mutex> lock(result->Lock);
                       if (!result->Ready) return;
                       stopped = result->Stopped;
                       failed = result->Failed;
                       items.swap(result->Items);
                     }
                     poll->stop();
                     poll->deleteLater();
                     if (stopped) return;  // a stopped run leaves the store alone
                     if (lyrics != nullptr) {
                       try {
                         if (failed) {
                           lyrics->Clear();
                         } else {
                           for (const TLyricItem& item : items) lyrics->Add(item);
                         }
                       } catch (...) {
                         lyrics->Clear();  // a fault in the store leaves none of this run's items
                       }
                     }
                     handedOver->store(true);
                   });
  poll->start();
  thread_ = std::thread([this] { Execute(); });
}

void TScanThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

void TScanThread::Execute() {
  std::vector<TLyricItem> items;
  bool failed = false;
  bool stopped = false;
  try {
    // The chart's readings when it is drawn now, so that the file is decoded once for both; else
    // the scan's own.
    std::optional<std::vector<TLevelReading>> given;
    if (offer_) given = offer_->Wait(kChartGrace, &stop_);
    offer_.reset();
    items = MakeSentenceItems(ChooseSentenceStarts(
        given && !stop_.load() ? MeasurePauseOnsets(*given, ScanChannel.Get(), LengthMs, StepBytes)
                               : MeasurePauseOnsets(ScanChannel.Get(), LengthMs, StepBytes, &stop_)));
  } catch (const EScanStopped&) {
    stopped = true;
  } catch (...) {
    failed = true;
  }
  offer_.reset();  // before the bytes it offers
  ScanChannel.Reset();
  scanData_.reset();
  std::lock_guard<std::mutex> lock(result_->Lock);
  if (stopped || stop_.load()) {
    result_->Stopped = true;
    result_->Ready = true;
    handedOver_->store(true);
    return;
  }
  result_->Failed = failed;
  result_->Items = std::move(items);
  result_->Ready = true;
}
