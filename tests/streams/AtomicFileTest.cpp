// The atomic file write on its own, for writers other than the cutter: what the writer throws
// comes out as it is, with the earlier file intact and nothing left beside it; the bytes are
// synced before they replace the file, and a sync that fails is a write that failed.

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "AtomicFile.h"
#include "TStream.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

// What fdatasync saw while a test watched: the size of the file it was asked to sync and what the
// target held at that moment. Set Fail to have the calls fail as a disk that cannot write does.
struct TSyncWatch {
  bool Active = false;
  bool Fail = false;
  std::string Target;
  struct TCall {
    std::int64_t SyncedSize;
    std::vector<std::uint8_t> TargetBytes;
  };
  std::vector<TCall> Calls;
};
TSyncWatch g_syncWatch;

}  // namespace

// The test binary's own fdatasync, ahead of the C library's, which it calls unless told to fail.
extern "C" int fdatasync(int fd) {
  static const auto next = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fdatasync"));
  if (g_syncWatch.Active) {
    struct stat st {};
    ::fstat(fd, &st);
    g_syncWatch.Calls.push_back({static_cast<std::int64_t>(st.st_size), ReadAll(g_syncWatch.Target)});
    if (g_syncWatch.Fail) {
      errno = EIO;
      return -1;
    }
  }
  return next(fd);
}

namespace {
bool g_noUnnamedFiles = false;  // the file system has no O_TMPFILE
}  // namespace

// The test binary's own open, which fails O_TMPFILE as vfat does while a test asks it to.
extern "C" int open(const char* path, int flags, ...) {
  static const auto next = reinterpret_cast<int (*)(const char*, int, ...)>(::dlsym(RTLD_NEXT, "open"));
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if (g_noUnnamedFiles && (flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return next(path, flags, mode);
}

namespace {

// Without unnamed files for one scope.
class NoUnnamedFiles {
 public:
  NoUnnamedFiles() { g_noUnnamedFiles = true; }
  ~NoUnnamedFiles() { g_noUnnamedFiles = false; }
  NoUnnamedFiles(const NoUnnamedFiles&) = delete;
  NoUnnamedFiles& operator=(const NoUnnamedFiles&) = delete;
};

// Watches fdatasync for one scope.
class SyncWatch {
 public:
  SyncWatch(const std::string& target, bool fail) { g_syncWatch = {true, fail, target, {}}; }
  ~SyncWatch() { g_syncWatch = {}; }
  const std::vector<TSyncWatch::TCall>& Calls() const { return g_syncWatch.Calls; }
};

TEST(WriteFileAtomically, ReplacesTheFileOnlyWhenTheWriterFinishes) {
  ScratchDir dir;
  const std::string target = dir.Path("out.wav");
  WriteAll(target, {'o', 'l', 'd'});

  EXPECT_THROW(WriteFileAtomically(target,
                                   [](TStream& s) {
                                     s.Write("partial", 7);
                                     throw std::logic_error("writer gave up");
                                   }),
               std::logic_error);
  EXPECT_EQ(ReadAll(target), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.wav"});

  WriteFileAtomically(target, [](TStream& s) {
    EXPECT_EQ(s.Position(), 0);
    s.Write("new", 3);
  });
  EXPECT_EQ(ReadAll(target), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.wav"});
}

// All the bytes are on the disk before the file replaces the old one, so a crash right after the
// rename cannot leave a short or empty file under the name.
TEST(WriteFileAtomically, TheBytesReachTheDiskBeforeTheyReplaceTheFile) {
  ScratchDir dir;
  const std::string target = dir.Path("out.wav");
  WriteAll(target, {'o', 'l', 'd'});
  const std::vector<std::uint8_t> bytes = Pattern(300000);
  {
    SyncWatch watch(target, false);
    WriteFileAtomically(target, [&](TStream& s) { s.Write(bytes.data(), bytes.size()); });
    ASSERT_EQ(watch.Calls().size(), 1u);
    EXPECT_EQ(watch.Calls()[0].SyncedSize, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(watch.Calls()[0].TargetBytes, (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  }
  EXPECT_EQ(ReadAll(target), bytes);
}

// A sync that fails is a write that failed: the old file stays as it was, with nothing beside it.
TEST(WriteFileAtomically, AFailedSyncLeavesTheOldFile) {
  ScratchDir dir;
  const std::string target = dir.Path("out.wav");
  WriteAll(target, {'o', 'l', 'd'});
  {
    SyncWatch watch(target, true);
    EXPECT_THROW(WriteFileAtomically(target, [](TStream& s) { s.Write("new", 3); }), EWriteError);
    EXPECT_EQ(watch.Calls().size(), 1u);
  }
  EXPECT_EQ(ReadAll(target), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.wav"});
}

TEST(WriteFileAtomically, AFolderIsRefusedBeforeTheWriterRuns) {
  ScratchDir dir;
  bool ran = false;
  EXPECT_THROW(WriteFileAtomically(dir.Path(""), [&](TStream&) { ran = true; }), EFCreateError);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(dir.Names().empty());
}

// While the writer runs the file has no name, so a process killed then leaves nothing behind; its
// errors name the target. (The temporary file of a file system without unnamed files is named.)
TEST(WriteFileAtomically, TheFileIsUnnamedUntilCompleteAndItsErrorsNameTheTarget) {
  ScratchDir dir;
  const std::string target = dir.Path("out.wav");
  WriteFileAtomically(target, [&](TStream& s) {
    EXPECT_EQ(s.Name(), target);
    s.Write("x", 1);
    EXPECT_TRUE(dir.Names().empty());
  });
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.wav"});
}

// A dangling link gives the file it would create; the link stays.
TEST(WriteFileAtomically, ADanglingLinkIsWrittenThrough) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.Path("sub"));
  std::filesystem::create_symlink("sub/new.wav", dir.Path("link.wav"));
  WriteFileAtomically(dir.Path("link.wav"), [](TStream& s) { s.Write("new", 3); });
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("link.wav")));
  EXPECT_EQ(ReadAll(dir.Path("sub/new.wav")), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
  EXPECT_EQ(ScratchDir::NamesIn(dir.Path("sub")), std::vector<std::string>{"new.wav"});
}

// The option says what a link under the target's name gets: Follow writes the file it points to
// (or would create), Replace puts the file in the link's place and leaves what it pointed to.
TEST(WriteFileAtomically, ALinkIsFollowedOrReplacedAsAsked) {
  const std::vector<std::uint8_t> old = {'o', 'l', 'd'}, written = {'n', 'e', 'w'};
  struct Case {
    TLinks links;
    bool dangling;
  };
  for (const Case c : {Case{TLinks::Follow, false}, Case{TLinks::Follow, true}, Case{TLinks::Replace, false},
                       Case{TLinks::Replace, true}}) {
    for (const bool unnamed : {true, false}) {
      ScratchDir dir;
      std::optional<NoUnnamedFiles> without;
      if (!unnamed) without.emplace();
      const std::string shown = std::to_string(static_cast<int>(c.links)) + (c.dangling ? " dangling" : "") +
                                (unnamed ? "" : " without unnamed files");
      std::filesystem::create_directory(dir.Path("pieces"));
      std::filesystem::create_directory(dir.Path("elsewhere"));
      if (!c.dangling) WriteAll(dir.Path("elsewhere/file.wav"), old);
      std::filesystem::create_symlink("../elsewhere/file.wav", dir.Path("pieces/link.wav"));
      WriteFileAtomically(
          dir.Path("pieces/link.wav"), [](TStream& s) { s.Write("new", 3); }, nullptr, c.links);
      EXPECT_EQ(ScratchDir::NamesIn(dir.Path("pieces")), std::vector<std::string>{"link.wav"}) << shown;
      EXPECT_EQ(ReadAll(dir.Path("pieces/link.wav")), written) << shown;
      if (c.links == TLinks::Follow) {
        EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("pieces/link.wav"))) << shown;
        EXPECT_EQ(ReadAll(dir.Path("elsewhere/file.wav")), written) << shown;
      } else {
        EXPECT_FALSE(std::filesystem::is_symlink(dir.Path("pieces/link.wav"))) << shown;
        EXPECT_EQ(ScratchDir::NamesIn(dir.Path("elsewhere")),
                  c.dangling ? std::vector<std::string>{} : std::vector<std::string>{"file.wav"})
            << shown;
        if (!c.dangling) {
          EXPECT_EQ(ReadAll(dir.Path("elsewhere/file.wav")), old) << shown;
        }
      }
    }
  }
}

// Without unnamed files every pending file is a hidden one; however many are pending at once, the
// removal a signal handler makes takes every one of them.
TEST(TPendingFile, EveryNamedTemporaryFileIsRemovedForASignal) {
  ScratchDir dir;
  const NoUnnamedFiles without;
  std::vector<std::unique_ptr<TPendingFile>> files;
  for (int i = 0; i < 100; ++i) {
    files.push_back(std::make_unique<TPendingFile>(dir.Path(std::to_string(i) + ".mp3")));
    files.back()->Stream().Write("x", 1);
  }
  EXPECT_EQ(dir.Names().size(), 100u);
  RemoveUnfinishedFiles();
  EXPECT_EQ(dir.Names(), std::vector<std::string>{});
  files.clear();
}

// The stale hidden files of a name the caller owns go; a pending write's own file, a file
// another process holds and a name the caller does not own stay.
TEST(RemoveStaleTempFiles, TakesOnlyOwnedFilesThatNobodyHolds) {
  ScratchDir dir;
  const NoUnnamedFiles without;
  TPendingFile pending(dir.Path("001.mp3"));
  pending.Stream().Write("x", 1);
  const std::vector<std::string> pendingNames = dir.Names();
  ASSERT_EQ(pendingNames.size(), 1u);
  WriteAll(dir.Path(".002.mp3.0123456789ab.part"), {'s'});    // stale
  WriteAll(dir.Path(".003.mp3.0123456789ab.part"), {'h'});    // held
  WriteAll(dir.Path(".notes.txt.0123456789ab.part"), {'n'});  // not owned
  WriteAll(dir.Path(".004.mp3.0123456789AB.part"), {'u'});    // not of the pattern
  WriteAll(dir.Path(".005.mp3.part"), {'p'});                 // nor this
  const int held = ::open(dir.Path(".003.mp3.0123456789ab.part").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const auto owned = [](const std::string& name) {
    return name.size() > 4 && name.substr(name.size() - 4) == ".mp3";
  };
  EXPECT_EQ(RemoveStaleTempFiles(dir.Path(""), owned), 1u);
  ::close(held);
  std::vector<std::string> expected = {".003.mp3.0123456789ab.part", ".004.mp3.0123456789AB.part",
                                       ".005.mp3.part", ".notes.txt.0123456789ab.part", pendingNames[0]};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.Names(), expected);
  pending.Commit();
  EXPECT_EQ(ReadAll(dir.Path("001.mp3")), std::vector<std::uint8_t>{'x'});
}

}  // namespace
