// Linked into a build of brevanto-cli for tests, ahead of the C library, this makes its file
// system one without unnamed temporary files (vfat, exFAT, some network and FUSE file systems): an open with
// O_TMPFILE fails with EOPNOTSUPP, so every write goes through a named hidden file. With
// BREVANTO_SIGNAL_AT_SYNC=N set, the first fdatasync raises signal N instead, ending the program while every
// file of a wave of pieces exists and none has replaced its target.

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>

namespace {

bool Unnamed(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

int OpenAt(int dir, const char* path, int flags, mode_t mode) {
  if (Unnamed(flags)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_openat, dir, path, flags, mode));
}

mode_t ModeOf(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || Unnamed(flags) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenAt(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenAt(AT_FDCWD, path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenAt(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return OpenAt(dir, path, flags, mode);
}

int fdatasync(int fd) {
  static std::atomic<bool> raised{false};
  const char* signal = std::getenv("BREVANTO_SIGNAL_AT_SYNC");
  if (signal != nullptr && !raised.exchange(true)) std::raise(std::atoi(signal));
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

}  // extern "C"
