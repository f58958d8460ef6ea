// pread-floor FILE: reads the whole file with plain preads on as many threads as the process may
// use, and nothing else: the floor that a whole-process cut of a file is measured against.

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pread-floor FILE\n");
    return 2;
  }
  const int fd = ::open(argv[1], O_RDONLY);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cpus = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  const int threads = cpus < 8 ? cpus : 8;
  constexpr off_t kBlock = 256 * 1024;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::vector<char> buffer(kBlock);
      for (off_t at = t * kBlock; at < st.st_size; at += threads * kBlock)
        if (::pread(fd, buffer.data(), kBlock, at) < 0) std::perror("pread");
    });
  }
  for (auto& w : workers) w.join();
  return 0;
}
