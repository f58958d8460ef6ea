// The atomic file write on its own, for writers other than the cutter: what the writer throws
// comes out as it is, with the earlier file intact and nothing left beside it; the bytes are
// synced before they replace the file, and a sync that fails is a write that failed.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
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

}  // namespace
