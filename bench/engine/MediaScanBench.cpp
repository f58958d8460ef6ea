// The media object's level scan of a long MP3 (the measuring and choosing passes over every 20 ms
// of the file), its readings on 1, 2 and 4 threads and on every core the process may use, beside
// `mpg123 -t` decoding the same file in the same run; and how long destroying an object takes
// while its scan runs. The file comes from BREVANTO_BENCH_MP3 or the first argument left after the
// benchmark flags.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AudioHandle.h"
#include "AudioLibrary.h"
#include "BenchSupport.h"
#include "ChannelTimes.h"
#include "TAudioMedia.h"
#include "TMemoryStream.h"
#include "TScanThread.h"

namespace {

std::string g_path;
std::vector<char> g_file;

std::vector<std::uint8_t> FileBytes() { return {g_file.begin(), g_file.end()}; }

void BM_LevelScan(benchmark::State& state) {
  const TMemoryStream data(FileBytes());
  std::size_t starts = 0;
  for (auto _ : state) {
    const TAudioHandle channel(CreateScanChannel(data));
    if (!channel) {
      state.SkipWithError("the file does not decode");
      return;
    }
    const AudioLib::Handle h = channel.Get();
    // Threads 0: the cores the process may use, as the media object and the companion scan.
    const TWaveReadLayout layout{static_cast<unsigned>(state.range(0))};
    starts = MakeSentenceItems(
                 ChooseSentenceStarts(MeasurePauseOnsets(h, AudioLib::ChannelLengthMs(h),
                                                         AudioLib::ChannelStepBytes(h), nullptr, layout)))
                 .size();
  }
  state.counters["sentences"] = static_cast<double>(starts);
}

void BM_Mpg123Tool(benchmark::State& state) { enginebench::RunMpg123Tool(state, g_path); }

// Open (a playback stream when a sound server is there, the scan copy, the scan started), then
// 10 ms later the destruction alone is timed: it stops the scan at its next reading.
void BM_DestroyWhileScanning(benchmark::State& state) {
  for (auto _ : state) {
    auto media = std::make_unique<TAudioMedia>(std::make_unique<TMemoryStream>(FileBytes()), nullptr);
    media->Open();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!media->IsScanning()) {
      state.SkipWithError("the scan did not start");
      return;
    }
    const auto t0 = std::chrono::steady_clock::now();
    media.reset();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (!enginebench::LoadBenchFile(argc, argv, "bench_engine_media", g_path, g_file)) return 1;
  // Without a sound server the object still scans: its playback stream is then 0.
  AudioLib::Init(-1, 44100, 0, nullptr, nullptr);
  benchmark::RegisterBenchmark("MediaLevelScan", BM_LevelScan)
      ->ArgName("threads")
      ->Arg(1)
      ->Arg(2)
      ->Arg(4)
      ->Arg(0)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5)
      ->UseRealTime();
  benchmark::RegisterBenchmark("Mpg123Tool_t", BM_Mpg123Tool)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5)
      ->UseRealTime();
  benchmark::RegisterBenchmark("DestroyWhileScanning", BM_DestroyWhileScanning)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(10)
      ->UseManualTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  AudioLib::Free();
  return 0;
}
