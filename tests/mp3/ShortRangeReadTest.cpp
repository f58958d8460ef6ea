// A cut whose range ends near the file's start reads little more than the range and starts no
// thread; a range far into the file is reached on worker threads. A program of its own, so that
// no earlier test has started the shared worker threads.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Mp3TestSupport.h"
#include "TFileStream.h"
#include "TMemoryStream.h"
#include "TWorkerPool.h"
#include "UnitMp3DataUtil.h"

using namespace mp3test;

namespace {

// The bytes this process has read through system calls so far.
long long BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

TEST(ShortRange, ACutNearTheStartReadsLittleAndStartsNoThread) {
  // 12.6 MB of frames: the 10-second fixture (frames only) 300 times over.
  ScratchDir dir;
  const auto once = ReadAll(DataPath("mpeg1_l3_mono_44k_10s.mp3"));
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 300; ++i) bytes.insert(bytes.end(), once.begin(), once.end());
  const std::string big = dir.Path("big.mp3");
  WriteAll(big, bytes);
  ASSERT_GE(BytesReadSoFar(), 0) << "no /proc/self/io";

  const long long overhead = -BytesReadSoFar() + BytesReadSoFar();  // one look at the count itself
  const long long before = BytesReadSoFar();
  {
    TFileStream source(big, TFileStream::fmOpenRead);
    RedAz3Segment(1000, 2000, source, dir.Path("near.mp3"));
  }
  const long long read = BytesReadSoFar() - before - overhead;
  EXPECT_EQ(TWorkerPool::Shared().Threads(), 0u);
  // The range ends 12 KB in: one block of the quiet start, not the read-ahead's megabytes.
  EXPECT_LE(read, static_cast<long long>(TFileStream::kQuietBlockSize) + 4096) << read;
  TMemoryStream memory(bytes);
  TMemoryStream expected;
  RedAz3SegmentToStream(1000, 2000, memory, expected);
  EXPECT_EQ(ReadAll(dir.Path("near.mp3")), expected.Bytes());

  // Near the end, the walk goes on threads, and the same look sees them.
  if (TWorkerPool::ScalingWorkers() > 0) {
    TFileStream source(big, TFileStream::fmOpenRead);
    RedAz3Segment(1000, 3000 * 1000 - 2000, source, dir.Path("far.mp3"));
    EXPECT_GT(TWorkerPool::Shared().Threads(), 0u);
  }
}

}  // namespace
