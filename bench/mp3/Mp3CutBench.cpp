// Cuts the last minute out of a long 128 kbit/s MP3 (scripts/make-bench-mp3) with RedAz3Segment
// and, when they are installed, with `ffmpeg -ss S -t 60 -c copy` and `mp3splt` on the same range,
// so the three times come from one run on the same warm file. Also times the skip over what lies
// before the range by the number of threads.
//
// The file: $BREVANTO_BENCH_MP3, else the first argument left after the benchmark flags, else
// bench-data/long60.mp3 in the build folder.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Mp3Walk.h"
#include "TFileStream.h"
#include "UnitMp3DataUtil.h"

namespace {

std::string g_source;
std::string g_workDir;
std::int32_t g_startMs = 0;
constexpr std::int32_t kLengthMs = 60000;

bool HaveTool(const char* name) {
  const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::string Clock(std::int32_t ms) {  // h:mm:ss.mmm for ffmpeg
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d:%02d.%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                ms % 1000);
  return text;
}

std::string SplitTime(std::int32_t ms) {  // minutes.seconds.hundredths for mp3splt
  char text[32];
  std::snprintf(text, sizeof text, "%d.%02d.%02d", ms / 60000, ms / 1000 % 60, ms / 10 % 100);
  return text;
}

void RunTool(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError(("failed: " + command).c_str());
      return;
    }
  }
}

void BM_RedAz3Segment(benchmark::State& state) {
  const std::string piece = g_workDir + "/ours.mp3";
  for (auto _ : state) {
    TFileStream source(g_source, TFileStream::fmOpenRead);
    RedAz3Segment(kLengthMs, g_startMs, source, piece);
  }
  state.counters["piece_bytes"] = static_cast<double>(std::filesystem::file_size(piece));
}

// The skip over the 59 minutes before the range alone, by the number of threads that walk
// beside the caller's; -1 for the walk in blocks on the caller's thread alone.
void BM_SkipItemsAhead(benchmark::State& state) {
  const TWalkOptions options = state.range(0) < 0
                                   ? TWalkOptions::InBlocks()
                                   : TWalkOptions::OnThreads(static_cast<unsigned>(state.range(0)));
  for (auto _ : state) {
    TFileStream source(g_source, TFileStream::fmOpenRead);
    TSkipJob skip(g_startMs);
    benchmark::DoNotOptimize(WalkMp3At(source, {0, 0}, skip, options));
  }
}

void BM_FfmpegCopy(benchmark::State& state) {
  if (!HaveTool("ffmpeg")) return state.SkipWithError("ffmpeg is not installed");
  RunTool(state, "ffmpeg -nostdin -v error -y -ss " + Clock(g_startMs) + " -t " + Clock(kLengthMs) + " -i '" +
                     g_source + "' -c copy '" + g_workDir + "/ffmpeg.mp3'");
}

void BM_Mp3splt(benchmark::State& state) {
  if (!HaveTool("mp3splt")) return state.SkipWithError("mp3splt is not installed");
  RunTool(state, "mp3splt -q -d '" + g_workDir + "' -o mp3splt '" + g_source + "' " + SplitTime(g_startMs) +
                     " " + SplitTime(g_startMs + kLengthMs) + " >/dev/null 2>&1");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (const char* env = std::getenv("BREVANTO_BENCH_MP3")) g_source = env;
  if (g_source.empty() && argc > 1) g_source = argv[1];
  if (g_source.empty() && std::filesystem::exists(BREVANTO_BENCH_MP3_DEFAULT))
    g_source = BREVANTO_BENCH_MP3_DEFAULT;
  if (g_source.empty() || !std::filesystem::exists(g_source)) {
    std::fprintf(stderr,
                 "No benchmark MP3: make one with scripts/make-bench-mp3 OUT 60 and pass it in "
                 "BREVANTO_BENCH_MP3 or as the argument\n");
    return 1;
  }
  // The range is the file's last minute on the cutter's own time line.
  double totalMs = 0;
  {
    TFileStream source(g_source, TFileStream::fmOpenRead);
    WalkMp3Items(
        source, [&](const TMp3Item& item) { totalMs = item.StartMs + item.DurationMs; },
        TWalkOptions::InBlocks());
  }
  g_startMs = static_cast<std::int32_t>(totalMs) - kLengthMs;
  std::string dir = (std::filesystem::temp_directory_path() / "brevanto-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) return 1;
  g_workDir = dir;
  std::fprintf(stderr, "source %s, %.0f ms; cutting [%d, %d) ms\n", g_source.c_str(), totalMs, g_startMs,
               g_startMs + kLengthMs);

  benchmark::RegisterBenchmark("BM_RedAz3Segment", BM_RedAz3Segment)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_SkipItemsAhead", BM_SkipItemsAhead)
      ->ArgName("workers")
      ->Arg(-1)
      ->Arg(0)
      ->Arg(1)
      ->Arg(2)
      ->Arg(4)
      ->Arg(8)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_FfmpegCopy", BM_FfmpegCopy)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(10);
  benchmark::RegisterBenchmark("BM_Mp3splt", BM_Mp3splt)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(10);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(g_workDir);
  return 0;
}
