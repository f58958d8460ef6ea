// pread-floor FILE [OUT BYTES]: reads the whole file with plain preads on as many threads as the
// process may use, and nothing else: the floor that a whole-process cut of a file is measured
// against. With OUT and BYTES it then also writes the file's last BYTES to OUT as a cut must,
// durably and atomically (an unnamed file in OUT's folder, copied by the kernel, synced, named
// and renamed over OUT): the floor of a cut that keeps the user's data safe.

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: pread-floor FILE [OUT BYTES]\n");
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
  if (argc == 4) {
    const std::string out = argv[2];
    const std::size_t slash = out.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : out.substr(0, slash + 1);
    const off_t bytes = std::min<off_t>(std::atoll(argv[3]), st.st_size);
    const int piece = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    loff_t from = st.st_size - bytes;
    const std::string temp = out + ".floor-part";
    const std::string self = "/proc/self/fd/" + std::to_string(piece);
    if (piece < 0 ||
        ::copy_file_range(fd, &from, piece, nullptr, static_cast<std::size_t>(bytes), 0) != bytes ||
        ::fdatasync(piece) != 0 ||
        ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0 ||
        ::rename(temp.c_str(), out.c_str()) != 0) {
      std::perror(out.c_str());
      return 1;
    }
    ::close(piece);
  }
  return 0;
}
