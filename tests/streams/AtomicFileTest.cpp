// The atomic file write on its own, for writers other than the cutter: what the writer throws
// comes out as it is, with the earlier file intact and nothing left beside it.

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "AtomicFile.h"
#include "TStream.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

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
