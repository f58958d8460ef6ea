// Decoding a long MP3 held in memory through the audio layer, as the level scan and the waveform
// renderer do (a level reading every 20 ms to the end), beside `mpg123 -t` decoding the same file.
// The file comes from BREVANTO_BENCH_MP3 or the first argument left after the benchmark flags.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "AudioLibrary.h"
#include "BenchSupport.h"

namespace {

std::string g_path;
std::vector<char> g_file;

AudioLib::Handle OpenDecode() {
  return AudioLib::StreamCreateFile(true, g_file.data(), 0, g_file.size(), AudioLib::kStreamDecode);
}

void BM_LevelScan(benchmark::State& state) {
  std::uint64_t readings = 0;
  double audioSeconds = 0;
  for (auto _ : state) {
    const AudioLib::Handle h = OpenDecode();
    if (h == 0) {
      state.SkipWithError("the file does not decode");
      return;
    }
    audioSeconds = AudioLib::ChannelBytes2Seconds(h, AudioLib::ChannelGetLength(h, AudioLib::kPosByte));
    readings = 0;
    while (AudioLib::ChannelIsActive(h) == AudioLib::kActivePlaying) {
      benchmark::DoNotOptimize(AudioLib::ChannelGetLevel(h));
      ++readings;
    }
    AudioLib::StreamFree(h);
  }
  state.counters["readings"] = static_cast<double>(readings);
  state.counters["audio_s"] = audioSeconds;
}

void BM_Mpg123Tool(benchmark::State& state) { enginebench::RunMpg123Tool(state, g_path); }

// Opening includes the scan of every frame header that gives the exact length.
void BM_OpenWithLengthScan(benchmark::State& state) {
  for (auto _ : state) {
    const AudioLib::Handle h = OpenDecode();
    benchmark::DoNotOptimize(AudioLib::ChannelGetLength(h, AudioLib::kPosByte));
    AudioLib::StreamFree(h);
  }
}

// A sample-exact seek restarts the decoder some frames ahead of the target.
void BM_SeekAndRead20Ms(benchmark::State& state) {
  const AudioLib::Handle h = OpenDecode();
  const std::uint64_t length = AudioLib::ChannelGetLength(h, AudioLib::kPosByte);
  std::mt19937_64 random(1);
  for (auto _ : state) {
    AudioLib::ChannelSetPosition(h, random() % length, AudioLib::kPosByte);
    benchmark::DoNotOptimize(AudioLib::ChannelGetLevel(h));
  }
  AudioLib::StreamFree(h);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!enginebench::LoadBenchFile(argc, argv, "bench_engine_decode", g_path, g_file)) return 1;
  benchmark::RegisterBenchmark("LevelScan", BM_LevelScan)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3)
      ->UseRealTime();
  benchmark::RegisterBenchmark("Mpg123Tool_t", BM_Mpg123Tool)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3)
      ->UseRealTime();
  benchmark::RegisterBenchmark("OpenWithLengthScan", BM_OpenWithLengthScan)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("SeekAndRead20Ms", BM_SeekAndRead20Ms)->Unit(benchmark::kMicrosecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
