// The waveform chart of a long MP3 held in memory (all level readings and the column loop, as a
// track is loaded), confined to 1, 2, 4 and 8 cores and on every core, beside `mpg123 -t` decoding
// the same file in the same run; then the ratios of the medians, and the median of the ratios of
// rounds that run both one after the other (WaveColumnsPerMpg123, the steadier figure). Also the peak memory
// the measuring takes beyond the file's own bytes, and the drawing of the chart into a bitmap. The file comes
// from BREVANTO_BENCH_MP3 or the first argument left after the benchmark flags.

#include <benchmark/benchmark.h>
#include <sched.h>

#include <QImage>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "WaveformRenderer.h"

namespace {

std::string g_path;
std::vector<char> g_file;
// The chart of a 60-minute file at the default 50 ms per pixel.
constexpr int kWidth = 72000;

std::unique_ptr<TMemoryStream> FileCopy() {
  return std::make_unique<TMemoryStream>(g_file.data(), g_file.size());
}

// Confines the calling thread, and the threads it starts, to the first N of its cores (0: all).
class Cores {
 public:
  explicit Cores(int n) {
    sched_getaffinity(0, sizeof saved_, &saved_);
    if (n <= 0) return;
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < n; ++cpu)
      if (CPU_ISSET(cpu, &saved_)) CPU_SET(cpu, &some), ++taken;
    sched_setaffinity(0, sizeof some, &some);
  }
  ~Cores() { sched_setaffinity(0, sizeof saved_, &saved_); }

 private:
  cpu_set_t saved_;
};

// The renderer's own choice of threads: one per core it may run on.
void BM_WaveColumns(benchmark::State& state) {
  const Cores cores(static_cast<int>(state.range(0)));
  std::size_t columns = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto stream = FileCopy();  // the loaded track hands over a copy; making it is not the render's
    state.ResumeTiming();
    std::int32_t bytesPerPixel = 0;
    columns = ComputeWaveColumns(std::move(stream), kWidth, bytesPerPixel).size();
  }
  state.counters["columns"] = static_cast<double>(columns);
}

// mpg123 -t and the render one after the other in each round, confined alike, so that a machine
// that slows down or speeds up between rounds changes both; the counter is the render's time as a
// ratio of mpg123's in the same round, and its median over the rounds is the figure to read.
void BM_WaveColumnsPerMpg123(benchmark::State& state) {
  const Cores cores(static_cast<int>(state.range(0)));
  double ratio = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto stream = FileCopy();
    const auto t0 = std::chrono::steady_clock::now();
    const std::string error = enginebench::SpawnMpg123Tool(g_path);
    const auto t1 = std::chrono::steady_clock::now();
    if (!error.empty()) return state.SkipWithError(error.c_str());
    state.ResumeTiming();
    std::int32_t bytesPerPixel = 0;
    benchmark::DoNotOptimize(ComputeWaveColumns(std::move(stream), kWidth, bytesPerPixel));
    const auto t2 = std::chrono::steady_clock::now();
    ratio = std::chrono::duration<double>(t2 - t1).count() / std::chrono::duration<double>(t1 - t0).count();
  }
  state.counters["per_mpg123"] = ratio;
}

void BM_DrawWaveform(benchmark::State& state) {
  QImage chart(kWidth, 121, QImage::Format_RGB32);
  for (auto _ : state) {
    state.PauseTiming();
    auto stream = FileCopy();
    state.ResumeTiming();
    std::int32_t bytesPerPixel = 0;
    DrawWaveform(std::move(stream), kWidth, bytesPerPixel, chart);
  }
}

void BM_Mpg123Tool(benchmark::State& state) { enginebench::RunMpg123Tool(state, g_path); }

// The peak resident size during one measuring on one thread per core, above what the process
// held with the copy of the file made: /proc/self/clear_refs 5 resets the peak.
void BM_WaveColumnsPeakMemory(benchmark::State& state) {
  double peakMb = 0;
  for (auto _ : state) {
    auto stream = FileCopy();
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = enginebench::StatusKb("VmRSS:");
    std::int32_t bytesPerPixel = 0;
    benchmark::DoNotOptimize(ComputeWaveColumns(std::move(stream), kWidth, bytesPerPixel));
    peakMb = (enginebench::StatusKb("VmHWM:") - before) / 1024.0;
  }
  state.counters["peak_MB"] = peakMb;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!enginebench::LoadBenchFile(argc, argv, "bench_engine_waveform", g_path, g_file)) return 1;
  // First, while the heap holds nothing freed yet.
  benchmark::RegisterBenchmark("WaveColumnsPeakMemory", BM_WaveColumnsPeakMemory)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  enginebench::Rounds(benchmark::RegisterBenchmark("Mpg123Tool_t", BM_Mpg123Tool), 5);
  enginebench::Rounds(benchmark::RegisterBenchmark("WaveColumns", BM_WaveColumns)
                          ->ArgName("cores")
                          ->Args({1})
                          ->Args({2})
                          ->Args({4})
                          ->Args({8})
                          ->Args({0}),
                      5);
  enginebench::Rounds(benchmark::RegisterBenchmark("WaveColumnsPerMpg123", BM_WaveColumnsPerMpg123)
                          ->ArgName("cores")
                          ->Args({1})
                          ->Args({2})
                          ->Args({4})
                          ->Args({0}),
                      7);
  enginebench::Rounds(benchmark::RegisterBenchmark("DrawWaveform", BM_DrawWaveform), 3);
  enginebench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto tool = reporter.medians.find("Mpg123Tool_t/iterations:1/repeats:5/real_time");
  if (tool != reporter.medians.end() && tool->second > 0) {
    std::cout << "\nMedian real time as a ratio of mpg123 -t (" << tool->second << " ms):\n";
    for (const auto& [name, ms] : reporter.medians)
      if (name.rfind("WaveColumns/", 0) == 0) std::cout << "  " << name << ": " << ms / tool->second << "\n";
  }
  benchmark::Shutdown();
  return 0;
}
