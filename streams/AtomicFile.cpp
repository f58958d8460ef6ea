#include "AtomicFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "TFileStream.h"

namespace {

// The names of the temporary files that exist now, for RemoveUnfinishedFiles. A signal handler
// cannot take a lock or touch the heap, so they are fixed slots: a slot is claimed (kWriting),
// filled, then published (kNamed); the handler reads only published ones.
constexpr int kFree = 0, kWriting = 1, kNamed = 2;
struct TPendingName {
  std::atomic<int> State{kFree};
  char Path[PATH_MAX];
};
TPendingName g_pending[16];

// Lists a temporary file's name while it exists, and removes the file unless it was renamed.
class TTempName {
 public:
  TTempName() = default;
  ~TTempName() {
    if (path_.empty()) return;
    ::unlink(path_.c_str());
    Release();
  }
  TTempName(const TTempName&) = delete;
  TTempName& operator=(const TTempName&) = delete;

  // Listed before the file is made, so that there is no moment when it exists unlisted.
  void Set(const std::string& path) {
    Release();
    path_ = path;
    if (path.size() >= PATH_MAX) return;  // the system could not make it anyway
    for (int i = 0; i < static_cast<int>(std::size(g_pending)); ++i) {
      int expected = kFree;
      if (g_pending[i].State.compare_exchange_strong(expected, kWriting)) {
        std::memcpy(g_pending[i].Path, path.c_str(), path.size() + 1);
        g_pending[i].State.store(kNamed);
        slot_ = i;
        return;
      }
    }
  }
  // The file no longer exists under the name, or was never made.
  void Release() {
    if (slot_ >= 0) g_pending[slot_].State.store(kFree);
    slot_ = -1;
    path_.clear();
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int slot_ = -1;
};

// The file a path names once its symbolic links are followed, so that the write replaces the file
// the link points to and the link itself stays. A dangling link gives the file it would create.
std::string FollowLinks(const std::string& FileName) {
  std::string path = FileName;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char link[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
    if (n < 0) throw EFCreateError(FileName, std::strerror(errno));
    const std::string target(link, static_cast<std::size_t>(n));
    const std::size_t slash = path.find_last_of('/');
    path = target[0] == '/' || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
  }
  throw EFCreateError(FileName, std::strerror(ELOOP));
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".")
         : slash == 0               ? std::string("/")
                                    : path.substr(0, slash);
}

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

// Gives a name beside Target to the unnamed file Fd, or creates a named one when Fd < 0. Returns
// the descriptor; the name is listed in Temp.
int NameTempFile(int Fd, const std::string& Target, const std::string& FileName, TTempName& Temp) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    Temp.Set(TempNameBeside(Target));
    int result;
    if (Fd >= 0) {
      const std::string self = "/proc/self/fd/" + std::to_string(Fd);
      result = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, Temp.Path().c_str(), AT_SYMLINK_FOLLOW);
      if (result != 0 && errno == ENOENT) {  // no /proc: this needs a privilege, but try
        result = ::linkat(Fd, "", AT_FDCWD, Temp.Path().c_str(), AT_EMPTY_PATH);
      }
      if (result == 0) return Fd;
    } else {
      result = ::open(Temp.Path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (result >= 0) return result;
    }
    const int error = errno;
    Temp.Release();
    if (error != EEXIST) throw EFCreateError(FileName, std::strerror(error));
  }
  throw EFCreateError(FileName, std::strerror(EEXIST));
}

}  // namespace

void RemoveUnfinishedFiles() noexcept {
  for (TPendingName& name : g_pending) {
    if (name.State.load() == kNamed) ::unlink(name.Path);
  }
}

struct TPendingFile::TState {
  std::string FileName;
  std::string Target;
  TTempName Temp;
  bool Unnamed = false;
  bool Synced = false;
  std::unique_ptr<TFileStream> File;
};

TPendingFile::TPendingFile(const std::string& FileName, const TStream* Source)
    : state_(std::make_unique<TState>()) {
  state_->FileName = FileName;
  state_->Target = FollowLinks(FileName);
  const std::string& target = state_->Target;
  // Fail before anything is written when the target could not be created as a file. A rename
  // would replace a device node or a file the user may not write, so those are refused here.
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists) {
    if (S_ISDIR(old.st_mode)) throw EFCreateError(FileName, std::strerror(EISDIR));
    if (!S_ISREG(old.st_mode)) throw EFCreateError(FileName, "Not a regular file");
    if (Source != nullptr && Source->IsFile(old.st_dev, old.st_ino))
      throw EFCreateError(FileName, "It is the file being read");
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
      throw EFCreateError(FileName, std::strerror(errno));
  }

  int fd = ::open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  state_->Unnamed = fd >= 0;
  if (!state_->Unnamed) {
    // File systems without unnamed files say so in several ways; a missing folder is the same
    // error either way.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      throw EFCreateError(FileName, std::strerror(errno));
    fd = NameTempFile(-1, target, FileName, state_->Temp);
  }
  state_->File = std::make_unique<TFileStream>(fd, FileName, true);  // owns fd from here

  if (exists) {
    // Only root may give a file away, others may keep its group; failing both, the file becomes
    // the writer's, as an editor's save makes it.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0)
      static_cast<void>(::fchown(fd, static_cast<uid_t>(-1), old.st_gid));
    if (::fchmod(fd, old.st_mode & 07777) != 0) throw EFCreateError(FileName, std::strerror(errno));
  }
}

TPendingFile::~TPendingFile() = default;  // an unnamed file goes with its descriptor, a named one is removed

TFileStream& TPendingFile::Stream() { return *state_->File; }

void TPendingFile::StartSync() { state_->File->StartSync(); }

void TPendingFile::Sync() {
  state_->File->Sync();
  state_->Synced = true;
}

void TPendingFile::Commit() {
  TFileStream& file = *state_->File;
  if (!state_->Synced) file.Sync();
  if (state_->Unnamed) NameTempFile(file.Handle(), state_->Target, state_->FileName, state_->Temp);
  file.Close();
  if (::rename(state_->Temp.Path().c_str(), state_->Target.c_str()) != 0)
    throw EFCreateError(state_->FileName, std::strerror(errno));
  state_->Temp.Release();
}

void WriteFileAtomically(const std::string& FileName, const std::function<void(TStream&)>& Write,
                         const TStream* Source) {
  TPendingFile file(FileName, Source);
  Write(file.Stream());
  file.Commit();
}
