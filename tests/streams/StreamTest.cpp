// The file stream against the memory stream: reads and seeks across its buffer, writes, copies
// and the errors callers show.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <numeric>
#include <string>

#include "TFileStream.h"
#include "TMemoryStream.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

TEST(TFileStream, ReadsAndSeeksLikeTheMemoryStream) {
  ScratchDir dir;
  const auto data = Pattern(50000);
  WriteAll(dir.Path("f"), data);
  TFileStream file(dir.Path("f"), TFileStream::fmOpenRead, 4096);  // small buffer: many refills
  TMemoryStream memory(data);
  ASSERT_EQ(file.Size(), 50000);
  // Reads of many sizes, forward and backward seeks, across buffer ends and past the end.
  const std::int64_t seeks[] = {0, 3, 4090, -100, 8000, -8001, 20000, 4097, 13000, 10, -50000, 49990, 100};
  const std::size_t reads[] = {4, 40, 4096, 1, 9000, 3, 17, 5000, 2, 64, 7, 20, 10};
  for (std::size_t i = 0; i < std::size(seeks); ++i) {
    const std::int64_t target = memory.Position() + seeks[i];
    if (target < 0) continue;
    ASSERT_EQ(file.Seek(seeks[i]), memory.Seek(seeks[i])) << i;
    std::vector<std::uint8_t> a(reads[i]), b(reads[i]);
    const std::size_t na = file.Read(a.data(), a.size());
    const std::size_t nb = memory.Read(b.data(), b.size());
    ASSERT_EQ(na, nb) << i;
    ASSERT_EQ(a, b) << i;
    ASSERT_EQ(file.Position(), memory.Position()) << i;
  }
  EXPECT_THROW(file.Seek(-file.Position() - 1), EStreamError);
}

TEST(TFileStream, WritesCopiesAndReportsShortCopies) {
  ScratchDir dir;
  const auto data = Pattern(200000);
  TMemoryStream source(data);
  {
    TFileStream out(dir.Path("out"), TFileStream::fmCreate, 4096);
    out.Write(data.data(), 10);
    out.CopyFrom(source, 100000);  // bytes 0..99999 of the source after the first 10
    source.Seek(-100000 + 5);
    out.CopyFrom(source, 199995);
    EXPECT_EQ(out.Size(), 10 + 100000 + 199995);
    EXPECT_THROW(out.CopyFrom(source, 1), EReadError);  // the source is at its end
    out.Close();
  }
  std::vector<std::uint8_t> expected(data.begin(), data.begin() + 10);
  expected.insert(expected.end(), data.begin(), data.begin() + 100000);
  expected.insert(expected.end(), data.begin() + 5, data.end());
  EXPECT_EQ(ReadAll(dir.Path("out")), expected);

  // A short copy writes what it could read before it fails.
  TMemoryStream small(Pattern(10));
  TMemoryStream dest;
  try {
    dest.CopyFrom(small, 11);
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
  EXPECT_EQ(dest.Size(), 10);
}

// File to file, between writes of its own, through the kernel on one file system and through
// the buffer between two (a source on /dev/shm); a source that ends first keeps what it had.
TEST(TFileStream, CopiesRangesOfAFileAsTheyAre) {
  ScratchDir dir;
  const auto data = Pattern(700000);
  const std::string elsewhere = "/dev/shm/brevanto-copy-range-" + std::to_string(::getpid());
  for (const std::string& sourcePath : {dir.Path("src"), elsewhere}) {
    WriteAll(sourcePath, data);
    TFileStream source(sourcePath, TFileStream::fmOpenRead);
    {
      TFileStream out(dir.Path("out"), TFileStream::fmCreate, 4096);
      out.Write(data.data(), 10);
      out.CopyRangeFrom(source, 5, 300000);
      out.Write(data.data() + 3, 2);
      out.CopyRangeFrom(source, 690000, 10000);
      EXPECT_EQ(out.Position(), 10 + 300000 + 2 + 10000);
      try {
        out.CopyRangeFrom(source, 699990, 20);
        FAIL() << sourcePath;
      } catch (const EReadError& e) {
        EXPECT_EQ(e.Reason(), kCopyCutShort) << sourcePath;
        EXPECT_EQ(e.FileName(), sourcePath);
      }
      out.Close();
    }
    std::vector<std::uint8_t> expected(data.begin(), data.begin() + 10);
    expected.insert(expected.end(), data.begin() + 5, data.begin() + 300005);
    expected.insert(expected.end(), data.begin() + 3, data.begin() + 5);
    expected.insert(expected.end(), data.begin() + 690000, data.end());
    expected.insert(expected.end(), data.begin() + 699990, data.end());
    EXPECT_EQ(ReadAll(dir.Path("out")), expected) << sourcePath;
  }
  std::remove(elsewhere.c_str());
}

TEST(TFileStream, CreateEmptiesAnExistingFile) {
  ScratchDir dir;
  WriteAll(dir.Path("f"), Pattern(1000));
  {
    TFileStream out(dir.Path("f"), TFileStream::fmCreate);
    out.Write("ab", 2);
  }  // the destructor writes out what is buffered
  EXPECT_EQ(ReadAll(dir.Path("f")), (std::vector<std::uint8_t>{'a', 'b'}));
}

TEST(TFileStream, OpenErrorsNameTheFile) {
  ScratchDir dir;
  const std::string missing = dir.Path("no such.mp3");
  try {
    TFileStream f(missing, TFileStream::fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + missing + "\". No such file or directory");
  }
  EXPECT_THROW(TFileStream(dir.Path(""), TFileStream::fmOpenRead), EFOpenError);  // a folder
  EXPECT_THROW(TFileStream(dir.Path("none/x"), TFileStream::fmCreate), EFCreateError);
}

TEST(TMemoryStream, ReadsNothingBeyondTheEnd) {
  TMemoryStream s(Pattern(10));
  EXPECT_EQ(s.Seek(100), 100);
  std::uint8_t b[4];
  EXPECT_EQ(s.Read(b, 4), 0u);
  EXPECT_THROW(s.ReadBuffer(b, 1), EReadError);
  EXPECT_THROW(s.Seek(-101), EStreamError);
}

// The position set outright, on both streams: reads and writes go on from there, a place beyond
// the end is kept, a negative one is refused and leaves the position where it was.
TEST(TStream, SetPositionMovesToThePlace) {
  ScratchDir dir;
  const auto data = Pattern(20000);
  WriteAll(dir.Path("f"), data);
  TFileStream file(dir.Path("f"), TFileStream::fmOpenRead, 4096);
  TMemoryStream memory(data);
  for (TStream* s : {static_cast<TStream*>(&file), static_cast<TStream*>(&memory)}) {
    for (const std::int64_t at : {std::int64_t{12345}, std::int64_t{7}, std::int64_t{19999}}) {
      s->SetPosition(at);
      std::uint8_t b = 0;
      ASSERT_EQ(s->Read(&b, 1), 1u) << at;
      EXPECT_EQ(b, data[static_cast<std::size_t>(at)]) << at;
      EXPECT_EQ(s->Position(), at + 1);
    }
    s->SetPosition(50000);
    EXPECT_EQ(s->Position(), 50000);
    std::uint8_t b = 0;
    EXPECT_EQ(s->Read(&b, 1), 0u);
    EXPECT_THROW(s->SetPosition(-1), EStreamError);
    EXPECT_EQ(s->Position(), 50000);
  }
  TMemoryStream out;
  out.Write("abcd", 4);
  out.SetPosition(1);
  out.Write("X", 1);
  EXPECT_EQ(out.Bytes(), (std::vector<std::uint8_t>{'a', 'X', 'c', 'd'}));
}

}  // namespace
