// The atomic file write on its own, for writers other than the cutter: what the writer throws
// comes out as it is, with the earlier file intact and nothing left beside it.

#include <gtest/gtest.h>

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

}  // namespace
