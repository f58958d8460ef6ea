#pragma once
// Shared by the engine's and the window's benchmarks: the long MP3 they run on, `mpg123 -t`
// decoding it as the program they are measured against, a reporter that keeps the medians for
// ratios, and the process's memory figures.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace enginebench {

// The file named by BREVANTO_BENCH_MP3 or by the first argument left after the benchmark flags;
// false, with a note on standard error, when there is none.
inline bool LoadBenchFile(int argc, char** argv, const char* program, std::string& path,
                          std::vector<char>& bytes) {
  if (const char* env = std::getenv("BREVANTO_BENCH_MP3")) path = env;
  if (argc > 1) path = argv[1];
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!path.empty() && !bytes.empty()) return true;
  std::cerr << program
            << ": set BREVANTO_BENCH_MP3 or pass the MP3 file (scripts/make-bench-mp3 makes one)\n";
  return false;
}

// Runs `mpg123 -q -t PATH` (decoding the whole file without output) to its end; an error text,
// empty when it ran and succeeded.
inline std::string SpawnMpg123Tool(const std::string& path) {
  pid_t pid = 0;
  const char* argv[] = {"mpg123", "-q", "-t", path.c_str(), nullptr};
  if (posix_spawnp(&pid, "mpg123", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
    return "the mpg123 program is not installed";
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "mpg123 -t failed";
  return {};
}

// One `mpg123 -q -t PATH` per iteration.
inline void RunMpg123Tool(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    const std::string error = SpawnMpg123Tool(path);
    if (!error.empty()) return state.SkipWithError(error.c_str());
  }
}

// Whole runs, one an iteration, Count of them, reported by their aggregates in milliseconds of
// real time: the way every long measurement here runs.
inline benchmark::internal::Benchmark* Rounds(benchmark::internal::Benchmark* Bench, int Count) {
  return Bench->Iterations(1)
      ->Repetitions(Count)
      ->ReportAggregatesOnly(true)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

// Prints as usual and keeps the median real times, for the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medians[run.run_name.str()] = run.GetAdjustedRealTime();
  }
  std::map<std::string, double> medians;
};

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:"); -1 when it is not there.
inline long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  return -1;
}

}  // namespace enginebench
