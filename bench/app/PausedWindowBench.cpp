// What the whole window process costs while its track is paused: CPU time and voluntary context
// switches (threads waking up) over two seconds of the event loop, by getrusage, with the long MP3
// open and its level scan done; beside it the same while the track plays, as the scale. The ticks
// go on while paused (they redraw the chart's lines), so this is the floor the window keeps. The
// window runs offscreen against the server PULSE_SERVER names; the file comes from
// BREVANTO_BENCH_MP3 or the first argument left after the benchmark flags.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QToolButton>
#include <iostream>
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

double CpuSeconds(const rusage& u) {
  const auto seconds = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; };
  return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// The event loop, sleeping while there is nothing to do, as the program's own does.
void RunEventsFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The window with the file open and playing, its scan finished; made once.
TfrmMain* PlayingWindow() {
  if (!g_window) {
    g_window = std::make_unique<TfrmMain>();
    g_window->show();
    g_window->OpenFile(g_path);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 120000 &&
           (!g_window->CurrentMedia || g_window->CurrentMedia->Media->IsScanning()))
      RunEventsFor(50);
  }
  return g_window->CurrentMedia ? g_window.get() : nullptr;
}

void MeasureWindow(benchmark::State& state, bool paused) {
  TfrmMain* window = PlayingWindow();
  if (!window) return state.SkipWithError("the file did not open");
  TAudioMedia& media = *window->CurrentMedia->Media;
  if (media.GetPlayState() == 2) window->btnPlay->click();
  if ((media.GetPlayState() == 1) != paused) window->btnPause->click();
  RunEventsFor(300);  // the change settles
  double cpu = 0;
  long switches = 0;
  for (auto _ : state) {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    RunEventsFor(2000);
    getrusage(RUSAGE_SELF, &after);
    cpu += CpuSeconds(after) - CpuSeconds(before);
    switches += after.ru_nvcsw - before.ru_nvcsw;
  }
  const double seconds = 2.0 * static_cast<double>(state.iterations());
  state.counters["cpu_percent"] = 100.0 * cpu / seconds;
  state.counters["wakeups_per_s"] = static_cast<double>(switches) / seconds;
  state.counters["paused"] = media.GetPlayState() == 1 ? 1 : 0;
  state.counters["stream"] = media.GetChannel() != 0 ? 1 : 0;  // 0: no server, nothing plays
}

void BM_PausedWindow(benchmark::State& state) { MeasureWindow(state, true); }
void BM_PlayingWindow(benchmark::State& state) { MeasureWindow(state, false); }

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication app(argc, argv);
  MessageBoxes::SetHook([](const MessageBoxes::Request& request) {
    std::cerr << "bench_app_paused: " << request.text.toStdString() << "\n";
    return QMessageBox::Ok;
  });
  benchmark::Initialize(&argc, argv);
  if (!enginebench::LoadBenchFile(argc, argv, "bench_app_paused", g_path, g_file)) return 1;
  enginebench::Rounds(benchmark::RegisterBenchmark("PausedWindow", BM_PausedWindow), 3);
  enginebench::Rounds(benchmark::RegisterBenchmark("PlayingWindow", BM_PlayingWindow), 3);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_window.reset();
  return 0;
}
