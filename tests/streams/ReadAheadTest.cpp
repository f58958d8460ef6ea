// The file stream's read-ahead: bytes through block ends, seeks back and far forward, short files,
// read errors and a file that shrinks after opening, with and without worker threads.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "TFileStream.h"
#include "TMemoryStream.h"
#include "TReadAhead.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

struct ReadCase {
  std::size_t fileBytes;
  unsigned workers;
};

class ReadAheadTable : public ::testing::TestWithParam<ReadCase> {};

// Blocks of 4096 bytes and a ring of 16: the seeks below go back, stay near, and jump beyond the
// ring, and reads of odd sizes run through block ends.
TEST_P(ReadAheadTable, ReadsLikeTheMemoryStream) {
  const ReadCase c = GetParam();
  ScratchDir dir;
  const auto data = Pattern(c.fileBytes);
  WriteAll(dir.Path("f"), data);
  TFileStream file(dir.Path("f"), TFileStream::fmOpenRead, 4096, c.workers);
  TMemoryStream memory(data);
  const std::int64_t seeks[] = {0, 0, 3, -40, 4000, 100000, -150000, 5, 60000, -3, 0, 1000000, -1000000};
  const std::size_t reads[] = {4, 4093, 40, 4096, 9000, 40, 17, 70000, 4, 3, 8191, 4, 12};
  for (std::size_t i = 0; i < std::size(seeks); ++i) {
    if (memory.Position() + seeks[i] < 0) continue;
    ASSERT_EQ(file.Seek(seeks[i]), memory.Seek(seeks[i])) << i;
    if (const std::uint8_t* view = file.Peek(40)) {
      ASSERT_GE(memory.Size() - memory.Position(), 40) << i;
      ASSERT_TRUE(std::equal(view, view + 40, data.begin() + memory.Position())) << i;
    }
    std::vector<std::uint8_t> a(reads[i]), b(reads[i]);
    ASSERT_EQ(file.Read(a.data(), a.size()), memory.Read(b.data(), b.size())) << i;
    ASSERT_EQ(a, b) << i;
    ASSERT_EQ(file.Position(), memory.Position()) << i;
  }
  // Then the rest in steps of a frame's size, as the walk reads.
  file.Seek(-file.Position());
  std::vector<std::uint8_t> all;
  std::uint8_t chunk[417];
  for (std::size_t n; (n = file.Read(chunk, sizeof chunk)) > 0;) all.insert(all.end(), chunk, chunk + n);
  EXPECT_EQ(all, data);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReadAheadTable,
                         ::testing::Values(ReadCase{0, 3}, ReadCase{100, 3}, ReadCase{4096, 3},
                                           ReadCase{4097, 3}, ReadCase{200000, 0}, ReadCase{200000, 1},
                                           ReadCase{200000, 3}, ReadCase{2000000, 3}));

TEST(TReadAhead, BlocksHoldTheirPartOfTheFile) {
  ScratchDir dir;
  const auto data = Pattern(10 * 4096 + 5);
  WriteAll(dir.Path("f"), data);
  const TFileStream file(dir.Path("f"), TFileStream::fmOpenRead);
  {
    TReadAhead ahead(file, static_cast<std::int64_t>(data.size()), 4096, 4, 3);
    for (const std::int64_t offset : {0, 5000, 4095, 40960, 9000, 20000, 0, 40964}) {
      const TReadAhead::TBlock block = ahead.BlockAt(offset);
      EXPECT_EQ(block.Start, offset / 4096 * 4096);
      EXPECT_EQ(block.Length,
                std::min<std::size_t>(4096, data.size() - static_cast<std::size_t>(block.Start)));
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.Data);
      EXPECT_TRUE(std::equal(bytes, bytes + block.Length, data.begin() + block.Start)) << offset;
    }
  }
}

// A block reaches Overlap bytes into the next, and the task has run on it, on whichever thread
// read it, before BlockAt hands it out.
TEST(TReadAhead, TheTaskSeesEachBlockWithItsOverlapFirst) {
  const auto data = Pattern(10 * 4096 + 5);
  const TMemoryStream memory(data);
  for (const unsigned workers : {0u, 3u}) {
    std::vector<std::int64_t> seen(4, -1);  // by slot: the block the task last ran on
    std::vector<std::size_t> seenLength(4, 0);
    TReadAhead ahead(memory, static_cast<std::int64_t>(data.size()), 4096, 4, workers, 40,
                     [&](const TReadAhead::TBlock& block) {
                       const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.Data);
                       if (std::equal(bytes, bytes + block.Length, data.begin() + block.Start)) {
                         seen[block.Slot] = block.Start;
                         seenLength[block.Slot] = block.Length;
                       }
                     });
    for (const std::int64_t offset : {0, 4096, 8191, 12288, 40000, 40964, 20000}) {
      const TReadAhead::TBlock block = ahead.BlockAt(offset);
      EXPECT_EQ(block.Length,
                std::min<std::size_t>(4096 + 40, data.size() - static_cast<std::size_t>(block.Start)));
      EXPECT_EQ(seen[block.Slot], block.Start) << offset;
      EXPECT_EQ(seenLength[block.Slot], block.Length) << offset;
    }
  }
}

TEST(TReadAhead, AFailedReadIsAStreamReadErrorEachTime) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // A regular file's descriptor made a pipe's: pread fails on a pipe.
  TFileStream pipe(DataPath("mpeg1_l3_truncated.mp3"), TFileStream::fmOpenRead);
  ASSERT_GE(::dup2(pipeFds[0], pipe.Handle()), 0);
  for (const unsigned workers : {0u, 3u}) {
    TReadAhead ahead(pipe, 1 << 20, 4096, 8, workers);
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        ahead.BlockAt(8192);
        FAIL();
      } catch (const EReadError& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
        EXPECT_EQ(e.FileName(), DataPath("mpeg1_l3_truncated.mp3"));
        EXPECT_EQ(e.Reason(), "Illegal seek");
      }
    }
  }
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

// Reads up to the new end, and there fail rather than end: a reader that trusted the size would
// otherwise wait for bytes that never come.
TEST(TFileStream, AFileShorterThanAtOpenIsAReadErrorAtItsNewEnd) {
  ScratchDir dir;
  const auto data = Pattern(300000);
  WriteAll(dir.Path("f"), data);
  TFileStream file(dir.Path("f"), TFileStream::fmOpenRead, 4096, 3);
  std::filesystem::resize_file(dir.Path("f"), 100000);
  std::vector<std::uint8_t> all(data.size());
  EXPECT_THROW(file.ReadBuffer(all.data(), 150000), EReadError);  // bypasses the blocks
  file.Seek(-file.Position());
  std::uint8_t chunk[1000];
  std::vector<std::uint8_t> got;
  try {
    for (std::size_t n; (n = file.Read(chunk, sizeof chunk)) > 0;) got.insert(got.end(), chunk, chunk + n);
    ADD_FAILURE() << "no error";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.FileName(), dir.Path("f"));
    EXPECT_EQ(e.Reason(), "The file ended before its size");
  }
  EXPECT_EQ(got, std::vector<std::uint8_t>(data.begin(), data.begin() + 100000));
}

}  // namespace
