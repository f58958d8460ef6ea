// The media object's export of a sentence or an A-B range to WAV with its LRC text, and the
// master volume it offers.

#include "TAUDIODevice.h"
#include "TAudioMedia.h"
#include "WavExport.h"

bool TAudioMedia::ExportSegment(TStream* WavOut, TStream* LrcOut, TLRCInfo Info, TAskEvent Ask) {
  if (WavOut == nullptr || LrcOut == nullptr || GetPlayState() == 2 || !Lyrics->HasItems()) return false;
  std::int32_t kind = 1;  // the current sentence
  if (ABState == 2) {
    // Paused while the host asks; it stays paused whatever the answer.
    AudioLib::ChannelPause(Channel.Get());
    TTagComponent question;
    if (Ask) Ask(&question);
    kind = question.Tag;
  }
  std::unique_ptr<TMemoryStream> wav;
  std::string lrc;
  try {
    if (kind == 1) {
      const std::int32_t position = GetPositionMs();
      const std::int32_t start = Lyrics->GetSentenceStart(position);
      const std::int32_t end = Lyrics->GetSentenceEnd(position);
      wav = DecodeToWav(FileData.get(), start, end);
      lrc = Lyrics->ExtractSegment(start, end - 1, Info);
    } else if (kind == 2) {
      wav = DecodeToWav(FileData.get(), ABStartMs, ABEndMs);
      lrc = Lyrics->ExtractSegment(ABStartMs, ABEndMs, Info);
    } else {
      return false;
    }
  } catch (const EWavTooLarge&) {
    return false;  // refused: nothing is written
  }
  wav->SetPosition(0);
  WavOut->CopyFrom(*wav, wav->Size());
  LrcOut->Write(lrc.data(), lrc.size());
  return true;
}

float TAudioMedia::GetVolume() { return GetMasterVolume(); }

void TAudioMedia::SetVolume(float Level) { SetMasterVolume(Level); }
