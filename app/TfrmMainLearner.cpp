// The learner's keys of the window: pause, sentence by sentence, the repeats with their count and
// pause, ninths of the file, the speed. Additions to the tool bar's commands; the working page only.

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "DisplayText.h"
#include "Mp3Walk.h"
#include "TFileStream.h"
#include "TPaintBox.h"
#include "TfrmMain.h"

bool TfrmMain::LearnerKey(const QKeyEvent& event) {
  if (Notebook1->currentIndex() != 0) return false;
  const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
  const int key = event.key();
  if ((key == Qt::Key_Left || key == Qt::Key_Right) &&
      (modifiers == Qt::ShiftModifier || modifiers == Qt::ControlModifier)) {
    if (RefusedWhileLoading(true)) return true;
    const int frames = modifiers == Qt::ShiftModifier ? 1 : 10;
    NudgeMark(key == Qt::Key_Left ? -frames : frames);
    return true;
  }
  // "+" is a shifted key on most layouts.
  if (key == Qt::Key_Plus || key == Qt::Key_Minus || key == Qt::Key_Equal) {
    if (modifiers != Qt::NoModifier && modifiers != Qt::ShiftModifier) return false;
    if (RefusedWhileLoading()) return true;
    StepScale(key != Qt::Key_Minus);
    return true;
  }
  if (modifiers != Qt::NoModifier) return false;
  const bool learnerKey = key == Qt::Key_Space || (key >= Qt::Key_1 && key <= Qt::Key_9) ||
                          key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up ||
                          key == Qt::Key_R || key == Qt::Key_L || key == Qt::Key_BracketLeft ||
                          key == Qt::Key_BracketRight || key == Qt::Key_Backspace;
  if (!learnerKey) return false;
  // While a load runs the keys act on the shown track as long as it plays on.
  if (RefusedWhileLoading(true)) return true;
  if (key == Qt::Key_Space) {
    btnPause->click();
    return true;
  }
  if (key >= Qt::Key_1 && key <= Qt::Key_9) {
    if (CurrentMedia) CurrentMedia->Media->JumpToNinth(key - Qt::Key_0);
    return true;
  }
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
      if (CurrentMedia) {
        TAudioMedia& media = *CurrentMedia->Media;
        if (key == Qt::Key_Left) media.PreviousSentence();
        if (key == Qt::Key_Right) NextSentence(media);
        if (key == Qt::Key_Up) media.ReplaySentence();
      }
      return true;
    case Qt::Key_R: ToggleSentenceRepeat(); return true;
    case Qt::Key_L: ToggleMarkLoop(); return true;
    case Qt::Key_BracketLeft: StepTempo(-10); return true;
    case Qt::Key_BracketRight: StepTempo(10); return true;
    case Qt::Key_Backspace: StepTempo(0); return true;
    default: return false;
  }
}

// As the media object's move, and before the first sentence (in none) to the first one, where
// the object's move has no sentence to step from.
void TfrmMain::NextSentence(TAudioMedia& Media) {
  const TLyricHandle& lyrics = Media.GetLyrics();
  const std::int32_t position = Media.GetPositionMs();
  if (lyrics.HasItems() && Media.GetPlayState() != 2 && lyrics.GetItem(0).StartMs > position) {
    Media.SetPositionMs(lyrics.GetItem(0).StartMs);
    return;
  }
  Media.NextSentence();
}

void TfrmMain::ToggleSentenceRepeat() {
  if (!CurrentMedia) return;
  TAudioMedia& media = *CurrentMedia->Media;
  if (media.GetPlayState() == 2) {
    ShowLearnerStatus(tr("停止时不能重复：请先播放"));
    return;
  }
  media.SetSentenceRepeat(!media.GetSentenceRepeat());
  ShowLearnerStatus();
}

void TfrmMain::ToggleMarkLoop() {
  if (!CurrentMedia) return;
  TRedAz3Media& track = *CurrentMedia;
  TAudioMedia& media = *track.Media;
  if (media.GetABState() == 2) {
    media.StopABRepeat();
    ShowLearnerStatus();
    return;
  }
  if (track.APoint < 0 || track.BPoint < 0) {
    ShowLearnerStatus(tr("循环需要起点和终点：请先用F2和F3设置"));
    return;
  }
  if (media.GetPlayState() == 2) media.Play();
  media.SetABRange(track.PixelToMs(track.APoint), track.PixelToMs(track.BPoint));
  ShowLearnerStatus();
}

void TfrmMain::SetMarkPixel(bool End, std::int32_t Pixel) {
  if (!CurrentMedia) return;
  (End ? CurrentMedia->BPoint : CurrentMedia->APoint) = Pixel;
  (End ? CurrentMedia->BMarkMs : CurrentMedia->AMarkMs) = -1;
  LastMarkIsEnd = End;
}

namespace {

// Sees the items that start at 0 ms (tags, an info frame, the first audio frame) and keeps the
// first audio frame's length.
class TFirstFrameJob final : public TMp3WalkJob {
 public:
  TFirstFrameJob() : TMp3WalkJob(0, 1e-6) {}
  void Item(const TMp3Item& Item) override {
    if (Item.Kind == TMp3ItemKind::Frame && Ms == 0) Ms = Item.DurationMs;
  }
  double Ms = 0;
};

// The length of the file's first audio frame, in ms; 0 when it has none.
double FirstFrameMs(const std::string& FileName) {
  TFileStream source(FileName, TFileStream::fmOpenRead);
  TFirstFrameJob job;
  WalkMp3(source, job);
  return job.Ms;
}

}  // namespace

void TfrmMain::NudgeMark(int Frames) {
  if (!CurrentMedia) return;
  TRedAz3Media& track = *CurrentMedia;
  const bool end = LastMarkIsEnd && track.BPoint >= 0;
  if ((end ? track.BPoint : track.APoint) < 0) {
    ShowLearnerStatus(tr("没有可移动的标记：请先用F2或F3设置"));
    return;
  }
  // Read from the file once per track, not at every key.
  if (track.FrameMs == 0) track.FrameMs = FirstFrameMs(track.FileName);
  const double frameMs = track.FrameMs;
  if (frameMs <= 0) return;
  const std::int64_t moved = std::int64_t{track.MarkMs(end)} + std::llround(Frames * frameMs);
  const std::int64_t last = track.PixelToMs(track.AudioPixels);
  track.SetMarkMs(
      end, static_cast<std::int32_t>(std::clamp<std::int64_t>(moved, 0, std::max<std::int64_t>(last, 0))));
  MediaUpdate();  // the line and its label at once, also while paused
}

void TfrmMain::StepScale(bool Finer) {
  const std::int32_t scale =
      std::clamp(Finer ? MilliSecondsPerPixel / 2 : MilliSecondsPerPixel * 2, 20, 1000);
  if (scale == MilliSecondsPerPixel) {
    ShowLearnerStatus(tr("像素毫秒数已是%1").arg(scale));
    return;
  }
  RebuildAtScale(scale, HoldShownTrack());
}

void TfrmMain::StepTempo(int Percent) {
  TempoPercent = Percent == 0 ? 100 : std::clamp(TempoPercent + Percent, 50, 150);
  if (CurrentMedia) CurrentMedia->Media->SetTempoPercent(TempoPercent);
  ShowLearnerStatus();
}

void TfrmMain::ApplyRepeatPlan(TAudioMedia& Media) const {
  Media.SetRepeatPlan(RepeatCount, RepeatPausePercent);
}

void TfrmMain::ShowLearnerStatus(const QString& Why) {
  // Why a key did nothing stays readable for a while before the ticks show the state again.
  if (!Why.isEmpty()) {
    lblLearner->setText(Why);
    LearnerWhyShown.start();
    return;
  }
  LearnerWhyShown.invalidate();
  QString text;
  if (CurrentMedia) {
    TAudioMedia& media = *CurrentMedia->Media;
    const QString times = RepeatCount == 0 ? QStringLiteral("∞") : QString::number(RepeatCount);
    if (media.GetSentenceRepeat())
      text = tr("单句重复 ×%1").arg(times);
    else if (media.GetABState() == 2)
      text = tr("区间循环 ×%1").arg(times);
  }
  if (TempoPercent != 100) {
    if (!text.isEmpty()) text += QStringLiteral("  ");
    text += tr("速度 %1%").arg(TempoPercent);
  }
  lblLearner->setText(text);
}

void TfrmMain::RefreshLearnerStatus() {
  if (LearnerWhyShown.isValid() && LearnerWhyShown.elapsed() < 3000) return;
  ShowLearnerStatus();
}

QString TfrmMain::ScannedSentenceText(TAudioMedia& Media) {
  if (!Media.SentencesFromScan()) return {};
  const TLyricHandle& lyrics = Media.GetLyrics();
  const std::int32_t position = Media.GetPositionMs();
  if (Media.GetPlayState() == 2) return {};
  int number = 0;
  std::int32_t start = 0;
  for (int i = 0; i < lyrics.Count(); ++i) {
    const TLyricItem item = lyrics.GetItem(i);
    if (item.StartMs > position) break;
    number = i + 1;
    start = item.StartMs;
  }
  if (number == 0) return {};
  return tr("第 %1 句 %2").arg(number).arg(FormatPlayTime(start));
}

void TfrmMain::DrawSentenceTicks(TRedAz3Media& Track) {
  TAudioMedia& media = *Track.Media;
  const TLyricHandle& lyrics = media.GetLyrics();
  if (!lyrics.HasItems()) return;
  // Only the columns in view: a long file has thousands of sentences, and each tick redraws
  // what it drew.
  const int first = ScrollBox1->horizontalScrollBar()->value();
  const int last = first + ChartWidth;
  QPainter canvas(&Track.ChartBitmap);
  canvas.setPen(QColor(255, 128, 0));
  for (int i = 0; i < lyrics.Count(); ++i) {
    const std::int32_t ms = lyrics.GetItem(i).StartMs;
    const std::int64_t x = Track.BytesToPixel(media.MsToBytes(ms));
    if (x < first) continue;
    if (x > last) break;
    canvas.drawLine(static_cast<int>(x), 0, static_cast<int>(x), 5);
    Track.DrawnRegion += QRect(static_cast<int>(x), 0, 1, 6);
  }
}
