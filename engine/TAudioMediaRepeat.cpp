// The learner's loop: a repeated sentence or A-B range played a set number of times with a
// silence after each play, then playback going on.

#include <QTimer>
#include <algorithm>
#include <cstdint>

#include "TAudioMedia.h"

namespace {
constexpr std::int32_t kTickMs = 200;
}  // namespace

void TAudioMedia::SetRepeatPlan(std::int32_t Count, std::int32_t PausePercent) {
  CancelPlannedRepeat();
  RepeatCount = std::max(Count, 0);
  RepeatPausePercent = std::max(PausePercent, 0);
}

void TAudioMedia::SetABRange(std::int32_t StartMs, std::int32_t EndMs) {
  if (!Opened) return;
  CancelPlannedRepeat();
  ABStartMs = std::min(StartMs, EndMs);
  ABEndMs = std::max(StartMs, EndMs);
  ABState = 2;
  SentenceRepeat = false;
  SetPositionMs(ABStartMs);
}

void TAudioMedia::StopABRepeat() {
  CancelPlannedRepeat();
  ABState = 0;
}

std::int64_t TAudioMedia::MsToBytes(std::int32_t Ms) const {
  const std::int64_t frameBytes = std::int64_t{Format.chans} * 2;
  return std::int64_t{Ms} * Format.freq / 1000 * frameBytes;
}

void TAudioMedia::CancelPlannedRepeat() {
  if (RepeatTimer) RepeatTimer->stop();
  const bool paused = RepeatAction != TRepeatAction::None && RepeatPaused;
  RepeatAction = TRepeatAction::None;
  RepeatPaused = false;
  RepeatPlays = 0;
  // Whatever ends the loop's silence lets playback go on.
  if (paused && Opened) AudioLib::ChannelPlay(Channel.Get(), false);
}

// At the tick the end of the part is near; the step itself is timed to the end's millisecond so
// that the whole part is heard, not the part less a tick.
void TAudioMedia::CheckPlannedRepeat(std::int32_t StartMs, std::int32_t EndMs, bool AB) {
  if (RepeatAction != TRepeatAction::None || GetPlayState() != 0) return;
  // The last scanned sentence runs to the end of the file, not to the largest time.
  const std::int32_t end = std::min(EndMs, GetLengthMs());
  const std::int32_t position = GetPositionMs();
  // A tick covers more or less of the file at another tempo.
  if (std::int64_t{position} < std::int64_t{end} - std::int64_t{kTickMs} * TempoPercent / 100) return;
  RepeatIsAB = AB;
  RepeatStartMs = StartMs;
  RepeatEndMs = end;
  RepeatAction = TRepeatAction::EndReached;
  RepeatPaused = false;
  if (!RepeatTimer) {
    RepeatTimer = std::make_unique<QTimer>();
    RepeatTimer->setSingleShot(true);
    QObject::connect(RepeatTimer.get(), &QTimer::timeout, RepeatTimer.get(), [this] { RepeatTimerFired(); });
  }
  RepeatTimer->start(static_cast<int>(std::int64_t{std::max(end - position, 0)} * 100 / TempoPercent));
}

void TAudioMedia::RepeatTimerFired() {
  if (!Opened) return;
  const TRepeatAction action = RepeatAction;
  RepeatAction = TRepeatAction::None;
  if (RepeatTimer) RepeatTimer->stop();
  if (action == TRepeatAction::EndReached) {
    ++RepeatPlays;
    const std::int64_t pauseMs =
        std::int64_t{RepeatPausePercent} * std::max(RepeatEndMs - RepeatStartMs, 0) / 100;
    if (pauseMs > 0) {
      AudioLib::ChannelPause(Channel.Get());
      RepeatAction = TRepeatAction::Resume;
      RepeatPaused = true;
      RepeatTimer->start(static_cast<int>(std::min<std::int64_t>(pauseMs, 3600000)));
      return;
    }
  } else if (action == TRepeatAction::Resume) {
    RepeatPaused = false;
    AudioLib::ChannelPlay(Channel.Get(), false);
  } else {
    return;
  }
  const bool last = RepeatCount != 0 && RepeatPlays >= RepeatCount;
  LoopSeeking = true;
  if (!last) {
    SetPositionMs(RepeatStartMs);
  } else {
    RepeatPlays = 0;
    if (RepeatIsAB) {
      // The range has been heard often enough: playback goes on past it.
      ABState = 0;
      SetPositionMs(RepeatEndMs);
    } else {
      // On to the next sentence, which is repeated in its turn; after the last one the repeat ends.
      const std::int32_t next = RepeatEndMs + 1;
      if (next < GetLengthMs()) {
        RepeatAnchorMs = next;
        SetPositionMs(next);
      } else {
        SentenceRepeat = false;
      }
    }
  }
  LoopSeeking = false;
}
