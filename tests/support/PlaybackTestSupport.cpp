#include "PlaybackTestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace playback_test {

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::int16_t PatternSample(std::uint64_t frame, std::uint32_t channel) {
  // A slow ramp per channel with the channel in the low bits: exact, distinct, never silent.
  const auto v = static_cast<std::int32_t>((frame * 8 + channel) % 16000) + 1000;
  return static_cast<std::int16_t>(channel % 2 == 0 ? v : -v);
}

bool PatternDecoder::SeekBytes(std::uint64_t pos) {
  frame_ = std::min(pos / FrameBytes(), frames_);
  return true;
}

std::size_t PatternDecoder::Read(void* dst, std::size_t bytes) {
  const std::uint64_t n = std::min<std::uint64_t>(bytes / FrameBytes(), frames_ - frame_);
  auto* out = static_cast<std::int16_t*>(dst);
  for (std::uint64_t f = 0; f < n; ++f)
    for (std::uint32_t c = 0; c < channels_; ++c) *out++ = PatternSample(frame_ + f, c);
  frame_ += n;
  return static_cast<std::size_t>(n * FrameBytes());
}

PipeRecorder::PipeRecorder() {
  const char* path = std::getenv("BREVANTO_PULSE_PIPE");
  if (path == nullptr) return;
  fd_ = ::open(path, O_RDONLY | O_NONBLOCK);
  if (fd_ < 0) return;
  // Room for seconds of sound, so that a recorder thread starved on a busy machine never makes
  // the sink find the pipe full and drop what it plays.
  if (::fcntl(fd_, F_SETPIPE_SZ, 1 << 20) < 0)
    std::fprintf(stderr, "F_SETPIPE_SZ: %s\n", std::strerror(errno));
  // The sink may still be playing out the tail of an earlier test's stream (slowly, under a
  // sanitizer): read until it has given 100 ms of silence in a row, so the recording starts clean.
  std::uint8_t junk[16384];
  // First all the pipe holds: an earlier test's sound, silent in places, that must not pass for
  // the quiet below.
  while (::read(fd_, junk, sizeof junk) > 0) {
  }
  constexpr std::size_t kQuietBytes = 44100 / 10 * 4;
  std::size_t quiet = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (quiet < kQuietBytes && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = ::read(fd_, junk, sizeof junk);
    for (ssize_t i = 0; i < n; ++i) quiet = junk[i] == 0 ? quiet + 1 : 0;
  }
  thread_ = std::thread(&PipeRecorder::Run, this);
}

PipeRecorder::~PipeRecorder() {
  quit_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

void PipeRecorder::Run() {
  std::uint8_t buffer[65536];
  while (!quit_) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    // Everything the pipe holds at each wake-up: a thread that a busy machine wakes seldom must
    // still read faster than the sink writes.
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      std::lock_guard lock(mutex_);
      partial_.insert(partial_.end(), buffer, buffer + n);
      const std::size_t whole = partial_.size() / 2 * 2;
      for (std::size_t i = 0; i < whole; i += 2)
        samples_.push_back(static_cast<std::int16_t>(partial_[i] | (partial_[i + 1] << 8)));
      partial_.erase(partial_.begin(), partial_.begin() + static_cast<std::ptrdiff_t>(whole));
    }
  }
}

std::vector<std::int16_t> PipeRecorder::Samples() {
  std::lock_guard lock(mutex_);
  return samples_;
}

PrivateServer::PrivateServer(bool withSink) {
  char pattern[] = "/tmp/brevanto-pulse-own.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return;
  dir_ = pattern;
  address_ = "unix:" + dir_ + "/native";
  {
    std::ofstream pa(dir_ + "/default.pa");
    pa << "load-module module-native-protocol-unix socket=" << dir_ << "/native auth-anonymous=1\n";
    if (withSink)
      // A pipe sink that keeps the clock's pace: the null sink holds new streams back for seconds.
      pa << "load-module module-pipe-sink file=" << dir_ << "/sink.pipe sink_name=own_pipe"
         << " use_system_clock_for_timing=yes format=s16le rate=44100 channels=2\n"
         << "set-default-sink own_pipe\n";
  }
  Start();
}

void PrivateServer::Start() {
  const std::string script = dir_ + "/default.pa";
  const std::string log = "file:" + dir_ + "/pulse.log";
  const std::string socket = dir_ + "/native";
  ::unlink(socket.c_str());  // a killed server's socket, which would pass for the new one's
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setenv("HOME", dir_.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    const std::string logArg = "--log-target=" + log;
    ::execlp("pulseaudio", "pulseaudio", "-n", "-F", script.c_str(), "--daemonize=no", "--exit-idle-time=-1",
             "--use-pid-file=no", logArg.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Ready once its socket exists.
  for (int i = 0; i < 100 && pid_ > 0; ++i) {
    if (::access(socket.c_str(), F_OK) == 0) return;
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
    ::usleep(50 * 1000);
  }
  Kill();
}

void PrivateServer::Suspend() {
  if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void PrivateServer::Resume() {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
}

bool PrivateServer::Restart() {
  Kill();
  if (dir_.empty()) return false;
  Start();
  return Started();
}

void PrivateServer::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

PrivateServer::~PrivateServer() {
  Kill();
  if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
}

HeardAgainst CompareAcrossGaps(const std::vector<std::int16_t>& recorded, std::size_t r0,
                               const std::vector<std::int16_t>& reference, std::size_t d0) {
  HeardAgainst result;
  std::size_t r = r0, d = d0;
  while (r + 1 < recorded.size() && d + 1 < reference.size()) {
    const bool same = recorded[r] == reference[d] && recorded[r + 1] == reference[d + 1];
    if (!same && recorded[r] == 0 && recorded[r + 1] == 0) {
      r += 2;  // silence the server put in between
      continue;
    }
    if (!same && result.mismatches++ == 0) result.firstMismatch = d - d0;
    result.compared += 2;
    r += 2;
    d += 2;
  }
  return result;
}

std::ptrdiff_t FirstLoud(const std::vector<std::int16_t>& samples, int threshold) {
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (std::abs(samples[i]) > threshold) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

}  // namespace playback_test
