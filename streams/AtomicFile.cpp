#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "TFileStream.h"

namespace {

// Removes the temporary file unless it has been moved over the target.
class TTempFileGuard {
 public:
  explicit TTempFileGuard(std::string path) : path_(std::move(path)) {}
  ~TTempFileGuard() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TTempFileGuard(const TTempFileGuard&) = delete;
  TTempFileGuard& operator=(const TTempFileGuard&) = delete;
  void Release() { path_.clear(); }

 private:
  std::string path_;
};

std::string TempNameBeside(const std::string& fileName) {
  const std::size_t slash = fileName.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%012llx.part",
                static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
  // Shortened so that a target name near the system's limit still leaves room for the suffix.
  return dir + "." + base.substr(0, 200) + suffix;
}

}  // namespace

void WriteFileAtomically(const std::string& FileName, const std::function<void(TStream&)>& Write) {
  // Fail before anything is written when the target could not be created as a file.
  struct stat st {};
  if (::stat(FileName.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw EFCreateError(FileName, std::strerror(EISDIR));
    if (::access(FileName.c_str(), W_OK) != 0) throw EFCreateError(FileName, std::strerror(errno));
  }

  std::string tempName;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tempName = TempNameBeside(FileName);
    fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) throw EFCreateError(FileName, std::strerror(errno));
  }
  if (fd < 0) throw EFCreateError(FileName, std::strerror(EEXIST));
  ::close(fd);
  TTempFileGuard guard(tempName);

  {
    TFileStream file(tempName, TFileStream::fmCreate);
    Write(file);
    file.Close();
  }
  if (::rename(tempName.c_str(), FileName.c_str()) != 0) throw EFCreateError(FileName, std::strerror(errno));
  guard.Release();
}
