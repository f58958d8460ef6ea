// What a paused playback channel costs while it waits: the process's CPU time and its voluntary
// context switches (each one a thread waking up) over two seconds of pause, read by getrusage, for
// the long MP3 paused a second into it. Beside it the same for a channel that plays, as the scale,
// and for one that plays at 70 % with the pitch kept (the time stretcher's cost on top).
// Needs a sound server (scripts/bench starts one); the file comes from BREVANTO_BENCH_MP3 or the
// first argument left after the benchmark flags.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "AudioHandle.h"
#include "AudioLibrary.h"
#include "BenchSupport.h"

namespace {

std::string g_path;
std::vector<char> g_file;

struct Usage {
  double cpuSeconds;
  long switches;
};

Usage Now() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto seconds = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; };
  return {seconds(u.ru_utime) + seconds(u.ru_stime), u.ru_nvcsw};
}

// Plays a second of the file at the tempo, pauses it when `pause`, then measures two seconds of
// waiting.
void MeasureWaiting(benchmark::State& state, bool pause, float tempo = 1.0f) {
  const TAudioHandle channel(AudioLib::StreamCreateFile(true, g_file.data(), 0, g_file.size(), 0));
  if (!channel) return state.SkipWithError("no playback stream: is a sound server running?");
  if (!AudioLib::ChannelSlideAttribute(channel.Get(), AudioLib::kAttribTempo, tempo, 0))
    return state.SkipWithError("the channel refuses the tempo");
  AudioLib::ChannelPlay(channel.Get(), false);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  if (pause) AudioLib::ChannelPause(channel.Get());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the pause settles
  double cpu = 0;
  long switches = 0;
  for (auto _ : state) {
    const Usage before = Now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const Usage after = Now();
    cpu += after.cpuSeconds - before.cpuSeconds;
    switches += after.switches - before.switches;
  }
  const double seconds = 2.0 * static_cast<double>(state.iterations());
  state.counters["cpu_percent"] = 100.0 * cpu / seconds;
  state.counters["wakeups_per_s"] = static_cast<double>(switches) / seconds;
  AudioLib::ChannelStop(channel.Get());
}

void BM_Paused(benchmark::State& state) { MeasureWaiting(state, true); }
void BM_Playing(benchmark::State& state) { MeasureWaiting(state, false); }
void BM_PlayingSlower(benchmark::State& state) { MeasureWaiting(state, false, 0.7f); }

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!enginebench::LoadBenchFile(argc, argv, "bench_engine_paused", g_path, g_file)) return 1;
  if (!AudioLib::Init(-1, 44100, 0, nullptr, nullptr)) {
    std::cerr << "bench_engine_paused: no sound server\n";
    return 1;
  }
  enginebench::Rounds(benchmark::RegisterBenchmark("PausedChannel", BM_Paused), 3);
  enginebench::Rounds(benchmark::RegisterBenchmark("PlayingChannel", BM_Playing), 3);
  enginebench::Rounds(benchmark::RegisterBenchmark("PlayingChannelAt70Percent", BM_PlayingSlower), 3);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  AudioLib::Free();
  return 0;
}
