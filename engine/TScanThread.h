#pragma once
// The level scan: decodes a whole file on a thread of its own, measures its level every 20 ms,
// and chooses sentence starts where sound begins again after a pause. A new sentence starts no
// sooner than 5 s after the last one: at once after a pause of 500 ms or more, else at the longest
// pause once more than 20 s have gone by.
//
// The scan collects its items on its own and hands them, in one step, to the thread of a context
// object (the media object's), which appends them to the store there: the store is only ever
// touched by that thread. The scan stops at its next reading when asked to; the destructor asks
// and waits, so the decoded memory and the store may be freed right after it.
//
// A scan given its copy of the file first offers the chart of the same bytes its readings (the
// 20 ms levels both take), and measures them itself only when no chart takes the offer soon.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "AudioHandle.h"
#include "AudioLibrary.h"
#include "LRCHandle.h"
#include "WaveformRenderer.h"

class QObject;
class TMemoryStream;

struct TPauseOnset {
  std::int32_t OnsetTimeMs = 0;  // the ordinal of the first loud step after the pause, times a step's ms
  std::int32_t QuietSteps = 0;   // quiet steps counted since the previous onset, at least 4

  bool operator==(const TPauseOnset&) const = default;
};

// The onset rule of the measuring pass, one counted step at a time: a step is quiet when both
// levels are below 327; a loud step after more than 3 quiet steps records an onset.
class TOnsetCounter {
 public:
  // A step counts 20 ms; or, given both, the real length of StepBytes of audio at BytesPerSecond,
  // which is a little shorter where 20 ms is no whole number of samples (11025 Hz: 220 samples).
  TOnsetCounter() = default;
  TOnsetCounter(std::uint32_t StepBytes, std::uint64_t BytesPerSecond)
      : stepBytes_(StepBytes), bytesPerSecond_(BytesPerSecond) {}
  void Step(std::uint32_t Left, std::uint32_t Right);
  const std::vector<TPauseOnset>& Onsets() const { return onsets_; }
  std::vector<TPauseOnset> TakeOnsets() { return std::move(onsets_); }

 private:
  std::int32_t TimeOfStep(std::int32_t Step) const;

  std::uint32_t stepBytes_ = 0;
  std::uint64_t bytesPerSecond_ = 0;
  std::int32_t quiet_ = 1;
  std::int32_t counted_ = 0;
  std::vector<TPauseOnset> onsets_;
};

// Thrown out of the measuring pass when a stop was asked for.
struct EScanStopped {};

// A decoding channel over the bytes of Data: an MPEG stream, else a tracker module; 0 when
// neither decodes. Data must outlive the channel and stay unchanged.
AudioLib::Handle CreateScanChannel(const TMemoryStream& Data);
// The same over the Size bytes at Data, under the same conditions.
AudioLib::Handle CreateScanChannel(const std::uint8_t* Data, std::size_t Size);

// The measuring pass: reads levels to the end of ScanChannel, fresh at position 0, in chunks
// on Layout's threads where the file allows (Threads 1: all on the calling thread); the onsets
// are the same for every layout. \throws EScanStopped when Stop is set at a reading;
// std::domain_error when StepBytes is 0 while the channel decodes.
std::vector<TPauseOnset> MeasurePauseOnsets(AudioLib::Handle ScanChannel, std::int32_t LengthMs,
                                            std::uint32_t StepBytes, const std::atomic<bool>* Stop = nullptr,
                                            TWaveReadLayout Layout = {});
// The same pass over Readings taken from the start of the audio of ScanChannel's file, as the chart
// hands them over (ScanChannel is only asked for its format): the same onsets as the live readings.
std::vector<TPauseOnset> MeasurePauseOnsets(const std::vector<TLevelReading>& Readings,
                                            AudioLib::Handle ScanChannel, std::int32_t LengthMs,
                                            std::uint32_t StepBytes);
// The choosing pass: the sentence starts, increasing.
std::vector<std::int32_t> ChooseSentenceStarts(const std::vector<TPauseOnset>& Onsets);
// One item per start: empty texts, Mark 0, EndMs one below the next start (2147483646 for the
// last), so the sentence queries find them as they find LRC lines.
std::vector<TLyricItem> MakeSentenceItems(const std::vector<std::int32_t>& Starts);

class TScanThread {
 public:
  // Takes ScanChannel (freed when the run ends). Lyrics is appended to, or emptied after a
  // failure, on Context's thread through its event loop; a stopped run leaves it alone. Context
  // must outlive this object and Lyrics must outlive Context (a destroyed Context drops the
  // hand-over). Not started yet.
  // ScanData, when given, is the memory ScanChannel decodes: the run frees it right after the
  // channel, so that no copy of the file outlives the scan.
  TScanThread(TAudioHandle ScanChannel, std::int32_t LengthMs, TLyricHandle* Lyrics, std::uint32_t StepBytes,
              QObject* Context, std::unique_ptr<TMemoryStream> ScanData = nullptr);
  TScanThread(const TScanThread&) = delete;
  TScanThread& operator=(const TScanThread&) = delete;
  // Terminate, then WaitFor.
  ~TScanThread();

  void Start();
  // Asks the run to stop at its next reading.
  void Terminate() { stop_.store(true); }
  // Waits for the run to end. Call from the thread that owns this object.
  void WaitFor();
  // Whether the run's result has reached the store (or it ended without one). Context's thread.
  bool HandedOver() const { return handedOver_->load(); }
  // Whether the copy of the file given to the run is still held: before the start, or once
  // HandedOver, on Context's thread.
  bool HoldsScanData() const { return scanData_ != nullptr; }

 private:
  void Execute();

  std::unique_ptr<TMemoryStream> scanData_;  // goes after the channel that reads it
  std::unique_ptr<TLevelOffer> offer_;       // of scanData_'s readings to its chart
  TAudioHandle ScanChannel;
  TLyricHandle* Lyrics;
  std::int32_t LengthMs;
  std::uint32_t StepBytes;
  QObject* context_;
  std::atomic<bool> stop_{false};
  // The run's result, collected off the store's thread and taken there in one step by a timer
  // made on that thread. Every hand-over goes through this mutex, which ThreadSanitizer sees,
  // rather than through Qt's event queue, whose locks it cannot see. Shared with that timer, which
  // may outlive this object.
  struct TResult {
    std::mutex Lock;
    bool Ready = false;
    bool Stopped = false;
    bool Failed = false;
    std::vector<TLyricItem> Items;
  };
  std::shared_ptr<TResult> result_ = std::make_shared<TResult>();
  std::shared_ptr<std::atomic<bool>> handedOver_ = std::make_shared<std::atomic<bool>>(false);
  std::thread thread_;
};
