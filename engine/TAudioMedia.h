#pragma once
// One audio file held wholly in memory with everything needed to play it: a playback stream, the
// file's lyric store, a 200 ms timer that drives the repeat modes and an update callback, and a
// background level scan that finds sentence starts when the file has no lyrics. Offered also
// through IAudioMedia. An object that is not open, or a play state that forbids an action, gives a
// neutral result (0, stopped, 44100, true or nothing); no operation reports errors to its caller.
// All of it runs on the thread that made the object, which needs an event loop for the ticks and
// for the scan's items to arrive.

#include <QObject>
#include <cstdint>
#include <memory>
#include <string>

#include "AudioHandle.h"
#include "AudioLibrary.h"
#include "IAudioMedia.h"
#include "LRCHandle.h"
#include "TMemoryStream.h"
#include "TMyInterfacedObject.h"
#include "TStream.h"
#include "WaveformRenderer.h"

class QTimer;
class TScanThread;
class TTessaroTimer;

class TAudioMedia : public TMyInterfacedObject, public IAudioMedia {
 public:
  TAudioMedia();
  // Takes both streams (either may be null): the audio is read whole from its start into memory
  // (a memory stream's bytes are taken over, not copied), the lyric stream from its start through
  // the LRC reader. Does not open: call Open next.
  TAudioMedia(std::unique_ptr<TStream> AudioStream, std::unique_ptr<TStream> LyricStream);
  // Stops, waits for a running scan to stop (at its next reading), frees the playback stream
  // before the memory it plays from.
  ~TAudioMedia() override;

  // IUnknown, once for both bases: IUnknown and IAudioMedia.
  HRESULT QueryInterface(const TGUID& IID, void** Obj) override;
  std::uint32_t AddRef() override { return TMyInterfacedObject::AddRef(); }
  std::uint32_t Release() override { return TMyInterfacedObject::Release(); }

  // IAudioMedia, in slot order.
  std::int32_t Open() override;
  void PlayFromStart(std::int32_t Ignored) override;
  void Play() override;
  void TogglePause() override;
  void Stop() override;
  void Reserved8() override {}
  void ReplaySentence() override;
  void PreviousSentence() override;
  void NextSentence() override;
  void SetPositionMs(std::int32_t Ms) override;
  void CycleABRepeat() override;
  void JumpToNinth(std::int32_t N) override;
  bool GetLoop() override { return Loop; }
  void SetLoop(bool Value) override;
  std::int32_t GetABStartMs() override { return ABStartMs; }
  std::int32_t GetABEndMs() override { return ABEndMs; }
  std::int32_t GetLengthMs() override;
  std::int32_t GetPositionMs() override;
  std::int32_t Reserved21() override { return 0; }
  std::int64_t GetNinthMs() override { return GetLengthMs() / 9; }
  bool GetSentenceRepeat() override { return SentenceRepeat; }
  void SetSentenceRepeat(bool On) override;
  std::uint8_t GetPlayState() override;
  std::uint8_t GetABState() override { return ABState; }
  TMediaNotifyEvent GetOnUpdate() override { return OnUpdate; }
  std::string GetCurrentText() override;
  float GetVolume() override;
  void SetVolume(float Level) override;
  void SetOnUpdate(TMediaNotifyEvent Value) override { OnUpdate = std::move(Value); }
  std::int32_t GetFrequency() override;
  void SetSpeedStep(std::int32_t Step) override;
  std::int32_t Reserved34() override { return 10; }
  void Reserved35(std::int32_t /*Value*/) override {}
  bool IsTextShown(bool All) override;
  void SetTextShown(bool All, bool Shown) override;
  std::int32_t Reserved38() override { return 0; }
  bool ExportSegment(TStream* WavOut, TStream* LrcOut, TLRCInfo Info, TAskEvent Ask) override;

  // Whether the file holds audio the decoder accepts, with a sound server or without.
  bool Decodes() const { return Format.freq != 0 && Format.chans != 0; }

  // For the window's chart: byte positions of the decoded audio. In 64 bits: 2^31 bytes are only
  // 3 h 23 min of 44.1 kHz stereo. A negative count gives a negative time; without a channel the
  // position reads as -1.
  std::int32_t BytesToMs(std::int64_t Bytes);
  void SetBytePosition(std::int64_t Bytes);
  std::int64_t GetBytePosition();
  // The timer's event: the A-B and sentence repeat checks, then OnUpdate.
  void TimerTick();

  // The learner's loop over both repeats: a sentence or A-B range plays Count times (0: endlessly,
  // jumping back at the tick as the repeats always did), silent after each play for PausePercent
  // of its length; after the last play playback goes on (into the next sentence, which is then
  // repeated). Count 0 with no pause is the plain repeat.
  void SetRepeatPlan(std::int32_t Count, std::int32_t PausePercent);
  std::int32_t GetRepeatCount() const { return RepeatCount; }
  // Slower or faster with the pitch kept, in percent of the normal tempo (clamped to 50..150);
  // positions, sentences and marks stay in the file's time line. Kept for a channel made later.
  void SetTempoPercent(std::int32_t Percent);
  std::int32_t GetTempoPercent() const { return TempoPercent; }
  std::int32_t GetRepeatPausePercent() const { return RepeatPausePercent; }
  // A-B repeat of a range given in ms (the window's marks), sentence repeat off; seeks to A when
  // the object plays or is paused.
  void SetABRange(std::int32_t StartMs, std::int32_t EndMs);
  // Ends an A-B repeat in any play state; its points are kept.
  void StopABRepeat();
  // Whether the store's items are the scan's sentence starts rather than lines of an LRC file.
  bool SentencesFromScan() const { return ScanStarted; }
  // The byte position of a time in the decoded audio, with a sound server or without.
  std::int64_t MsToBytes(std::int32_t Ms) const;
  // Whether the learner's loop holds playback silent after a play.
  bool InRepeatPause() const { return RepeatAction != TRepeatAction::None && RepeatPaused; }

  // The waveform renderer, class-level: it uses no object's state.
  static std::vector<TSpeakingPeak> ComputeWaveColumns(std::unique_ptr<TMemoryStream> Stream, int Width,
                                                       std::int32_t& BytesPerPixel) {
    return ::ComputeWaveColumns(std::move(Stream), Width, BytesPerPixel);
  }
  static void DrawWaveform(std::unique_ptr<TMemoryStream> Stream, int Width, std::int32_t& BytesPerPixel,
                           QImage& Bitmap, TWaveProgress* Progress = nullptr) {
    ::DrawWaveform(std::move(Stream), Width, BytesPerPixel, Bitmap, Progress);
  }
  static void DrawWaveform(AudioLib::Handle Channel, const TMemoryStream& Data, int Width,
                           std::int32_t& BytesPerPixel, QImage& Bitmap, QImage* Twin = nullptr,
                           TWaveProgress* Progress = nullptr) {
    ::DrawWaveform(Channel, Data, Width, BytesPerPixel, Bitmap, Twin, Progress);
  }

  // Before Open: a decoding channel over the memory this object took over from its audio stream, a
  // memory stream (whose bytes are taken over, not copied), which the scan's channel is duplicated
  // from instead of opening the file once more. Freed by Open, or with the object.
  void SetDecodingChannel(TAudioHandle Decoding) { GivenDecoding = std::move(Decoding); }

  // The store, for its owner's thread; the scan's items arrive through that thread's event loop.
  TLyricHandle& GetLyrics() { return *Lyrics; }
  // Whether a scan was started and its items have not reached the store yet.
  bool IsScanning() const;
  TTessaroTimer& GetTimer() { return *Timer; }
  AudioLib::Handle GetChannel() const { return Channel.Get(); }

 private:
  // The A-B resets of a seek or a sentence move to Ms.
  void ResetABFor(std::int64_t Ms);
  // Both repeats' resets of a seek to Ms: the A-B ones, and sentence repeat off outside the
  // anchor's sentence.
  void ResetRepeatsFor(std::int32_t Ms);
  bool IsStopped() { return GetPlayState() == 2; }
  // The playback stream of an object opened without a sound server, once there is one.
  void MakeMissingChannel();
  std::int32_t DecodedBytesToMs(std::uint64_t Bytes) const;
  // The learner's loop: what happens when a repeated part has played to its end.
  enum class TRepeatAction { None, EndReached, Resume };
  bool PlansRepeats() const { return RepeatCount != 0 || RepeatPausePercent != 0; }
  void CheckPlannedRepeat(std::int32_t StartMs, std::int32_t EndMs, bool AB);
  void RepeatTimerFired();
  void CancelPlannedRepeat();

  std::unique_ptr<TTessaroTimer> Timer;
  TMediaNotifyEvent OnUpdate;
  bool Opened = false;
  TAudioHandle Channel;          // 0 when its creation failed
  AudioLib::ChannelInfo Format;  // of the decoded audio; all 0 when the file does not decode
  std::uint64_t LengthBytes = 0;
  bool SentenceRepeat = false;
  bool Loop = false;
  std::uint8_t ABState = 0;
  std::int32_t ABStartMs = 0;
  std::int32_t ABEndMs = 0;
  std::int32_t RepeatAnchorMs = 0;
  std::int32_t RepeatCount = 0;
  std::int32_t RepeatPausePercent = 0;
  std::int32_t TempoPercent = 100;
  std::int32_t RepeatPlays = 0;  // plays of the repeated part finished so far
  // A planned step of the loop: the end of the part (at the millisecond, not the tick) or the
  // end of the pause after it.
  TRepeatAction RepeatAction = TRepeatAction::None;
  bool RepeatPaused = false;
  bool RepeatIsAB = false;
  std::int32_t RepeatStartMs = 0;
  std::int32_t RepeatEndMs = 0;
  std::unique_ptr<QTimer> RepeatTimer;
  bool LoopSeeking = false;  // a seek of the loop itself, which must not cancel it
  std::unique_ptr<TLyricHandle> Lyrics;
  std::unique_ptr<TMemoryStream> FileData;
  std::unique_ptr<TMemoryStream> ScanData;  // empty: the scan decodes FileData, which outlives it
  TAudioHandle GivenDecoding;               // over FileData, until Open; see SetDecodingChannel
  bool ScanEnabled = true;
  bool ScanStarted = false;

  // Receives the scan's hand-over on this object's thread; goes before Lyrics, after the scan.
  std::unique_ptr<QObject> scanContext_;
  std::unique_ptr<TScanThread> scan_;
};

// A new memory stream with a copy of the whole of Source (read from its start), owned by the caller.
std::unique_ptr<TMemoryStream> CopyToMemoryStream(TStream& Source);
