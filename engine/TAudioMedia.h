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

class TScanThread;
class TTessaroTimer;

class TAudioMedia : public TMyInterfacedObject, public IAudioMedia {
 public:
  TAudioMedia();
  // Takes both streams (either may be null): the audio is read whole from its start into memory,
  // the lyric stream from its start through the LRC reader. Does not open: call Open next.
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

  // For the window's chart: byte positions of the decoded audio.
  std::int32_t BytesToMs(std::int32_t Bytes);
  void SetBytePosition(std::int32_t Bytes);
  std::int32_t GetBytePosition();
  // The timer's event: the A-B and sentence repeat checks, then OnUpdate.
  void TimerTick();

  // The waveform renderer, class-level: it uses no object's state.
  static std::vector<TSpeakingPeak> ComputeWaveColumns(std::unique_ptr<TMemoryStream> Stream, int Width,
                                                       std::int32_t& BytesPerPixel) {
    return ::ComputeWaveColumns(std::move(Stream), Width, BytesPerPixel);
  }
  static void DrawWaveform(std::unique_ptr<TMemoryStream> Stream, int Width, std::int32_t& BytesPerPixel,
                           QImage& Bitmap) {
    ::DrawWaveform(std::move(Stream), Width, BytesPerPixel, Bitmap);
  }

  // The store, for its owner's thread; the scan's items arrive through that thread's event loop.
  TLyricHandle& GetLyrics() { return *Lyrics; }
  // Whether a scan was started and its items have not reached the store yet.
  bool IsScanning() const;
  TTessaroTimer& GetTimer() { return *Timer; }
  AudioLib::Handle GetChannel() const { return Channel.Get(); }

 private:
  // The A-B resets of a seek or a sentence move to Ms.
  void ResetABFor(std::int64_t Ms);
  bool IsStopped() { return GetPlayState() == 2; }
  std::int32_t DecodedBytesToMs(std::uint64_t Bytes) const;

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
  std::unique_ptr<TLyricHandle> Lyrics;
  std::unique_ptr<TMemoryStream> FileData;
  std::unique_ptr<TMemoryStream> ScanData;  // handed to the scan, which frees it when it ends
  bool ScanEnabled = true;

  // Receives the scan's hand-over on this object's thread; goes before Lyrics, after the scan.
  std::unique_ptr<QObject> scanContext_;
  std::unique_ptr<TScanThread> scan_;
};

// A new memory stream with a copy of the whole of Source (read from its start), owned by the caller.
std::unique_ptr<TMemoryStream> CopyToMemoryStream(TStream& Source);
