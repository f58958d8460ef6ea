#pragma once
// The interface of the audio media object for other hosts: IUnknown's three slots, then its
// operations in a fixed slot order (slot 3 Open ... slot 39 ExportSegment). Hosts call through
// the virtual table, so the order of the declarations below is the interface: never reorder,
// insert or remove one. The reserved slots hold places.

#include <cstdint>
#include <functional>
#include <string>

#include "LRCHandle.h"
#include "TMyInterfacedObject.h"
#include "TStream.h"

// {64E0E1E7-729B-4293-BCD6-7C4866734DE5}
constexpr TGUID IID_IAudioMedia = {
    0x64E0E1E7, 0x729B, 0x4293, {0xBC, 0xD6, 0x7C, 0x48, 0x66, 0x73, 0x4D, 0xE5}};

// Fired with the media object as sender; may be empty.
using TMediaNotifyEvent = std::function<void(TMyInterfacedObject* Sender)>;

// What the export's Ask event answers on: it sets Tag (1 the current sentence, 2 the A-B range;
// anything else exports nothing). Lives only during the call.
struct TTagComponent {
  std::int32_t Tag = 0;
};
using TAskEvent = std::function<void(TTagComponent* Sender)>;

class IAudioMedia : public IUnknown {
 public:
  virtual std::int32_t Open() = 0;                        // 3
  virtual void PlayFromStart(std::int32_t Ignored) = 0;   // 4
  virtual void Play() = 0;                                // 5
  virtual void TogglePause() = 0;                         // 6
  virtual void Stop() = 0;                                // 7
  virtual void Reserved8() = 0;                           // 8
  virtual void ReplaySentence() = 0;                      // 9
  virtual void PreviousSentence() = 0;                    // 10
  virtual void NextSentence() = 0;                        // 11
  virtual void SetPositionMs(std::int32_t Ms) = 0;        // 12
  virtual void CycleABRepeat() = 0;                       // 13
  virtual void JumpToNinth(std::int32_t N) = 0;           // 14
  virtual bool GetLoop() = 0;                             // 15
  virtual void SetLoop(bool Value) = 0;                   // 16
  virtual std::int32_t GetABStartMs() = 0;                // 17
  virtual std::int32_t GetABEndMs() = 0;                  // 18
  virtual std::int32_t GetLengthMs() = 0;                 // 19
  virtual std::int32_t GetPositionMs() = 0;               // 20
  virtual std::int32_t Reserved21() = 0;                  // 21
  virtual std::int64_t GetNinthMs() = 0;                  // 22
  virtual bool GetSentenceRepeat() = 0;                   // 23
  virtual void SetSentenceRepeat(bool On) = 0;            // 24
  virtual std::uint8_t GetPlayState() = 0;                // 25: 0 playing, 1 paused, 2 stopped
  virtual std::uint8_t GetABState() = 0;                  // 26: 0 off, 1 A set, 2 A and B set
  virtual TMediaNotifyEvent GetOnUpdate() = 0;            // 27
  virtual std::string GetCurrentText() = 0;               // 28
  virtual float GetVolume() = 0;                          // 29
  virtual void SetVolume(float Level) = 0;                // 30
  virtual void SetOnUpdate(TMediaNotifyEvent Value) = 0;  // 31
  virtual std::int32_t GetFrequency() = 0;                // 32
  virtual void SetSpeedStep(std::int32_t Step) = 0;       // 33
  virtual std::int32_t Reserved34() = 0;                  // 34
  virtual void Reserved35(std::int32_t Value) = 0;        // 35
  virtual bool IsTextShown(bool All) = 0;                 // 36
  virtual void SetTextShown(bool All, bool Shown) = 0;    // 37
  virtual std::int32_t Reserved38() = 0;                  // 38
  // 39: the current sentence, or the A-B range after asking, as WAV into WavOut and LRC into
  // LrcOut at their positions; true when something was written.
  virtual bool ExportSegment(TStream* WavOut, TStream* LrcOut, TLRCInfo Info, TAskEvent Ask) = 0;

 protected:
  ~IAudioMedia() = default;
};
