#include "AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "TFileStream.h"

namespace {

// The names of the temporary files that exist now, for RemoveUnfinishedFiles. A signal handler
// cannot take a lock or touch the heap, so the names are kept in slots that are never freed, on a
// list that only grows: a slot is claimed (kWriting), filled, then published (kNamed); the handler
// reads only published ones. A wave of pieces holds as many names as it writes files at once.
constexpr int kFree = 0, kWriting = 1, kNamed = 2;
struct TPendingName {
  std::atomic<int> State{kFree};
  char Path[PATH_MAX];
  TPendingName* Next = nullptr;
};
std::atomic<TPendingName*> g_pending{nullptr};

TPendingName& ClaimSlot() {
  for (TPendingName* name = g_pending.load(); name != nullptr; name = name->Next) {
    int expected = kFree;
    if (name->State.compare_exchange_strong(expected, kWriting)) return *name;
  }
  auto* name = new TPendingName;  // kept to the end of the process, as the handler may read it
  name->State.store(kWriting);
  name->Next = g_pending.load();
  while (!g_pending.compare_exchange_weak(name->Next, name)) {
  }
  return *name;
}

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
    TPendingName& slot = ClaimSlot();
    std::memcpy(slot.Path, path.c_str(), path.size() + 1);
    slot.State.store(kNamed);
    slot_ = &slot;
  }
  // The file no longer exists under the name, or was never made.
  void Release() {
    if (slot_ != nullptr) slot_->State.store(kFree);
    slot_ = nullptr;
    path_.clear();
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  TPendingName* slot_ = nullptr;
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

// ".<12 hex digits>.part" after the target's name; RemoveStaleTempFiles knows it.
constexpr std::size_t kTempSuffixLength = 18;

bool IsTempSuffix(const std::string& name, std::size_t at) {
  if (name.size() != at + kTempSuffixLength || name[at] != '.' || name.compare(at + 13, 5, ".part") != 0)
    return false;
  for (std::size_t i = at + 1; i < at + 13; ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i])) && (name[i] < 'a' || name[i] > 'f')) return false;
  return true;
}

// Whether the temporary file Fd, just made under Path, is still the file that Path names: a
// cleaner that found it before it was locked may have removed it.
bool StillNamed(int Fd, const std::string& Path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(Fd, &held) == 0 && ::lstat(Path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

std::string TempNameBeside(const std::string& fileName) {
  const std::size_t slash = fileName.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char suffix[kTempSuffixLength + 1];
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
      if (result >= 0) {
        // Held while the file exists, so that RemoveStaleTempFiles leaves it alone; a file
        // system without locks gets none, and its cleaner cannot take one either.
        if (::flock(result, LOCK_EX) != 0 || StillNamed(result, Temp.Path())) return result;
        ::close(result);
        Temp.Release();
        continue;
      }
    }
    const int error = errno;
    Temp.Release();
    if (error != EEXIST) throw EFCreateError(FileName, std::strerror(error));
  }
  throw EFCreateError(FileName, std::strerror(EEXIST));
}

}  // namespace

void RemoveUnfinishedFiles() noexcept {
  for (TPendingName* name = g_pending.load(); name != nullptr; name = name->Next) {
    if (name->State.load() == kNamed) ::unlink(name->Path);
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

TPendingFile::TPendingFile(const std::string& FileName, const TStream* Source, TLinks Links)
    : state_(std::make_unique<TState>()) {
  state_->FileName = FileName;
  struct stat old {};
  bool exists = false;
  if (Links == TLinks::Follow) {
    // What the name leads to decides, also where the links do not read as paths (/dev/stdout).
    if (::stat(FileName.c_str(), &old) == 0 && !S_ISREG(old.st_mode))
      throw EFCreateError(FileName, S_ISDIR(old.st_mode) ? std::strerror(EISDIR) : "Not a regular file");
    state_->Target = FollowLinks(FileName);
    exists = ::stat(state_->Target.c_str(), &old) == 0;
  } else {
    // A link is a name like any other here, replaced by the file.
    state_->Target = FileName;
    exists = ::lstat(FileName.c_str(), &old) == 0 && !S_ISLNK(old.st_mode);
  }
  const std::string& target = state_->Target;
  // Fail before anything is written when the target could not be created as a file. A rename
  // would replace a device node or a file the user may not write, so those are refused here.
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
  } else {
    static_cast<void>(::flock(fd, LOCK_EX));  // for the moment it has a name, before the rename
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
  // The lock goes with the last descriptor of the file: a copy keeps it until the rename.
  const int lock = ::fcntl(file.Handle(), F_DUPFD_CLOEXEC, 0);
  try {
    file.Close();
  } catch (...) {
    if (lock >= 0) ::close(lock);
    throw;
  }
  const int renamed = ::rename(state_->Temp.Path().c_str(), state_->Target.c_str());
  const int error = errno;
  if (lock >= 0) ::close(lock);
  if (renamed != 0) throw EFCreateError(state_->FileName, std::strerror(error));
  state_->Temp.Release();
}

void WriteFileAtomically(const std::string& FileName, const std::function<void(TStream&)>& Write,
                         const TStream* Source, TLinks Links) {
  TPendingFile file(FileName, Source, Links);
  Write(file.Stream());
  file.Commit();
}

std::size_t RemoveStaleTempFiles(const std::string& Folder,
                                 const std::function<bool(const std::string&)>& Owns) {
  DIR* dir = ::opendir(Folder.c_str());
  if (dir == nullptr) return 0;
  const int dirFd = ::dirfd(dir);
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() < kTempSuffixLength + 2 || name[0] != '.' ||
        !IsTempSuffix(name, name.size() - kTempSuffixLength) ||
        !Owns(name.substr(1, name.size() - 1 - kTempSuffixLength)))
      continue;
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {};
    struct stat named {};
    // Unlocked, nobody writes it; and it must still be the file the name gives when removed.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino && ::unlinkat(dirFd, name.c_str(), 0) == 0)
      ++removed;
    ::close(fd);
  }
  ::closedir(dir);
  return removed;
}
