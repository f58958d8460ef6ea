// The main window on a 60-minute 128 kbit/s MP3 (a chart of 72 000 pixels at 50 ms a pixel): one
// tick restoring only what the last tick drew, beside one copying the whole waveform; Open of the
// file up to its first tick, beside `mpg123 -t` decoding it in the same run, and the ratio of the
// medians, with the longest time the window's thread went without handling an event meanwhile
// (the load runs on a worker); the peak memory with the file loaded and its scan running, beside
// 2.5 times the file's size and 150 MB. scripts/bench runs the Open benchmarks also on a 10- and a
// 240-minute file. The window runs on the
// offscreen platform against whatever sound server PULSE_SERVER names (none: it plays nothing).
// The file comes from BREVANTO_BENCH_MP3 or the first argument left after the benchmark flags.
// Also a Cut of 30 s at the file's start, middle and end while it plays: the time the window's
// thread is blocked, and the ticks and playback around it.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "MessageBoxes.h"
#include "TApplication.h"
#include "TRedAz3Media.h"
#include "TfrmMain.h"

namespace {

std::string g_path;
std::vector<char> g_file;
std::unique_ptr<TfrmMain> g_window;

// Open's work once the dialog has given the file, then the event loop until the first tick. With
// StallMs, the longest gap between two turns of a 1 ms timer on the window's thread meanwhile.
double OpenToFirstTickMs(TfrmMain& window, double* StallMs = nullptr) {
  QElapsedTimer turns;
  qint64 lastTurn = 0;
  qint64 longest = 0;
  QTimer watch;
  watch.setInterval(1);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    longest = std::max(longest, turns.nsecsElapsed() - lastTurn);
    lastTurn = turns.nsecsElapsed();
  });
  if (StallMs != nullptr) {
    turns.start();
    watch.start();
  }
  QElapsedTimer clock;
  clock.start();
  window.OpenFile(g_path);
  TAudioMedia& media = *window.CurrentMedia->Media;
  bool ticked = false;
  const TMediaNotifyEvent shown = media.GetOnUpdate();
  media.SetOnUpdate([&](TMyInterfacedObject* sender) {
    shown(sender);
    ticked = true;
  });
  while (!ticked) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  media.SetOnUpdate(shown);
  if (StallMs != nullptr)
    *StallMs = static_cast<double>(std::max(longest, turns.nsecsElapsed() - lastTurn)) / 1e6;
  return ms;
}

// The peak resident size from before Open until the first tick, above what the process held
// before; /proc/self/clear_refs 5 resets the peak. First, while the heap holds nothing freed yet.
void BM_OpenPeakMemory(benchmark::State& state) {
  for (auto _ : state) {
    TfrmMain window;
    window.show();
    QCoreApplication::processEvents();
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = enginebench::StatusKb("VmRSS:");
    OpenToFirstTickMs(window);
    const long peak = enginebench::StatusKb("VmHWM:");
    TRedAz3Media& track = *window.CurrentMedia;
    state.counters["peak_MB"] = (peak - before) / 1024.0;
    state.counters["scanning"] = track.Media->IsScanning() ? 1 : 0;
    state.counters["file_MB"] = static_cast<double>(g_file.size()) / (1024.0 * 1024.0);
    state.counters["limit_MB"] = 2.5 * static_cast<double>(g_file.size()) / (1024.0 * 1024.0) + 150;
    state.counters["bitmaps_MB"] =
        static_cast<double>(track.ChartBitmap.sizeInBytes() + track.WaveBitmap.sizeInBytes()) /
        (1024.0 * 1024.0);
  }
}

void BM_OpenToFirstTick(benchmark::State& state) {
  TfrmMain window;
  window.show();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    double stallMs = 0;
    state.SetIterationTime(OpenToFirstTickMs(window, &stallMs) / 1000);
    state.counters["chart_px"] = window.CurrentMedia->ChartPixels;
    state.counters["stall_ms"] = stallMs;
    // Each Open starts as the first does, with no other track's scan running beside it.
    window.CurrentMedia = nullptr;
    window.SourceMedia.reset();
  }
}

void BM_Mpg123Tool(benchmark::State& state) { enginebench::RunMpg123Tool(state, g_path); }

// The window used by Tick and Cut: the file loaded once and playing.
TfrmMain& PlayingWindow() {
  if (!g_window) {
    g_window = std::make_unique<TfrmMain>();
    g_window->show();
    g_window->OpenFile(g_path);
  }
  return *g_window;
}

// One tick while the file plays, on the window of PlayingWindow, with both marks set and the view
// following the line; state.range(0) 1 copies the whole waveform first, as a tick did before it
// knew what it drew last.
void BM_Tick(benchmark::State& state) {
  TfrmMain& window = PlayingWindow();
  window.btnAutoScroll->setChecked(true);
  window.WholeChartCopy = state.range(0) != 0;
  TRedAz3Media& track = *window.CurrentMedia;
  TAudioMedia& media = *track.Media;
  track.APoint = 30000;
  track.BPoint = 30600;
  media.SetBytePosition(29800 * track.BytesPerPixel);
  QCoreApplication::processEvents();
  for (auto _ : state) media.TimerTick();
  window.WholeChartCopy = false;
  state.counters["chart_px"] = track.ChartPixels;
  state.counters["playing"] = media.GetPlayState() == 0 ? 1 : 0;
}

// One Cut of 30 s starting at state.range(0) seconds, its piece replacing the last one, while the
// file plays; between cuts the event loop runs for 100 ms, so the ticks fall at every phase of a
// cut. The counters: the ticks that came against those due in the wall time of the run, the
// longest gap between two ticks (200 ms when none is held up), and the audio played per wall
// millisecond (1 when playback never stalled).
void BM_CutWhilePlaying(benchmark::State& state) {
  TfrmMain& window = PlayingWindow();
  TAudioMedia& media = *window.CurrentMedia->Media;
  QTemporaryDir pieces;
  window.SegmentFolder = pieces.path().toStdString();
  const std::int32_t startMs = static_cast<std::int32_t>(state.range(0)) * 1000;

  std::vector<qint64> ticks;
  QElapsedTimer wall;
  const TMediaNotifyEvent shown = media.GetOnUpdate();
  media.SetOnUpdate([&](TMyInterfacedObject* sender) {
    ticks.push_back(wall.elapsed());
    shown(sender);
  });
  media.SetPositionMs(0);
  wall.start();
  const std::int32_t playedFrom = media.GetPositionMs();
  for (auto _ : state) {
    QElapsedTimer cut;
    cut.start();
    window.CutPiece(QStringLiteral("piece"), startMs, 30000);
    state.SetIterationTime(static_cast<double>(cut.nsecsElapsed()) / 1e9);
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  const double wallMs = static_cast<double>(wall.elapsed());
  const double playedMs = media.GetPositionMs() - playedFrom;
  media.SetOnUpdate(shown);

  qint64 longestGap = ticks.empty() ? 0 : ticks.front();
  for (std::size_t i = 1; i < ticks.size(); ++i) longestGap = std::max(longestGap, ticks[i] - ticks[i - 1]);
  state.counters["ticks"] = static_cast<double>(ticks.size());
  state.counters["ticks_due"] = std::floor(wallMs / 200);
  state.counters["max_gap_ms"] = static_cast<double>(longestGap);
  state.counters["played_per_ms"] = wallMs > 0 ? playedMs / wallMs : 0;
  state.counters["piece_KB"] =
      static_cast<double>(std::filesystem::file_size(window.SegmentFolder + "/piece.mp3")) / 1024.0;
  state.counters["playing"] = media.GetPlayState() == 0 ? 1 : 0;
  window.SegmentFolder.clear();
}

double Median(const enginebench::RatioReporter& reporter, const std::string& prefix) {
  for (const auto& [name, ms] : reporter.medians)
    if (name.rfind(prefix, 0) == 0) return ms;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication app(argc, argv);
  MessageBoxes::SetHook([](const MessageBoxes::Request& request) {
    std::cerr << "bench_app_window: " << request.text.toStdString() << "\n";
    return QMessageBox::Ok;
  });
  benchmark::Initialize(&argc, argv);
  if (!enginebench::LoadBenchFile(argc, argv, "bench_app_window", g_path, g_file)) return 1;

  benchmark::RegisterBenchmark("OpenPeakMemory", BM_OpenPeakMemory)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  enginebench::Rounds(benchmark::RegisterBenchmark("Mpg123Tool_t", BM_Mpg123Tool), 5);
  benchmark::RegisterBenchmark("OpenToFirstTick", BM_OpenToFirstTick)
      ->Iterations(1)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime();
  benchmark::RegisterBenchmark("Tick", BM_Tick)
      ->ArgName("whole_copy")
      ->Arg(0)
      ->Arg(1)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();

  benchmark::RegisterBenchmark("CutWhilePlaying", BM_CutWhilePlaying)
      ->ArgName("start_s")
      ->Arg(30)
      ->Arg(1800)
      ->Arg(3540)
      ->Iterations(30)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime();

  enginebench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double tool = Median(reporter, "Mpg123Tool_t");
  const double open = Median(reporter, "OpenToFirstTick");
  if (tool > 0 && open > 0)
    std::cout << "\nOpen to the first tick as a ratio of mpg123 -t (" << tool << " ms): " << open / tool
              << "\n";
  g_window.reset();
  benchmark::Shutdown();
  return 0;
}
