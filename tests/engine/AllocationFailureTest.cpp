// The waveform chart and the WAV export when an allocation fails partway: whichever allocation it
// is, the decoding handle they opened is freed as the exception leaves them. The binary replaces
// operator new so that the test's own thread can have its n-th allocation fail.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "AudioLibrary.h"
#include "TMemoryStream.h"
#include "TestSupport.h"
#include "WavExport.h"
#include "WaveformRenderer.h"

namespace {

// Allocations on this thread, and how many more may succeed before they fail (-1: none fails).
// Once one has failed the rest fail too, as they would with the memory full.
thread_local long allocations = 0;
thread_local long failAfter = -1;

}  // namespace

void* operator new(std::size_t size) {
  if (failAfter == 0) throw std::bad_alloc();
  if (failAfter > 0) --failAfter;
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t /*size*/) noexcept { std::free(p); }

namespace {

struct FailureSweep {
  long allocations = 0;  // the work's allocations when none fails: each one fails in a run of its own
  long thrown = 0;       // the runs that gave std::bad_alloc
};

// Runs Work once to count its allocations, then once with each of them failing, and expects the
// layer's open handles back where they were after every run.
FailureSweep SweepAllocationFailures(const std::function<void()>& Work) {
  const std::size_t before = AudioLib::OpenHandleCount();
  allocations = 0;
  Work();
  const long total = allocations;
  EXPECT_EQ(AudioLib::OpenHandleCount(), before);
  FailureSweep sweep{total, 0};
  for (long n = 0; n < total; ++n) {
    failAfter = n;
    try {
      Work();
    } catch (const std::bad_alloc&) {
      ++sweep.thrown;
    }
    failAfter = -1;
    EXPECT_EQ(AudioLib::OpenHandleCount(), before)
        << "with allocation " << n << " of " << total << " failing";
  }
  return sweep;
}

std::unique_ptr<TMemoryStream> Fixture(const std::vector<std::uint8_t>& bytes) {
  return std::make_unique<TMemoryStream>(bytes.data(), bytes.size());
}

const char* const kFixture = "mpeg1_l3_stereo_44k_info.mp3";

TEST(AllocationFailure, WavExportFreesItsHandle) {
  const auto bytes = testsupport::ReadAll(testsupport::DataPath(kFixture));
  const auto source = Fixture(bytes);
  const FailureSweep sweep = SweepAllocationFailures([&] { DecodeToWav(source.get(), 100, 400); });
  EXPECT_GT(sweep.thrown, 0);
}

TEST(AllocationFailure, WaveformColumnsFreeTheirHandle) {
  const auto bytes = testsupport::ReadAll(testsupport::DataPath(kFixture));
  // The plain loop on this thread: an allocation failing on a reading thread would end the process.
  const TWaveReadLayout layout{1, 0, 500};
  const FailureSweep sweep = SweepAllocationFailures([&] {
    std::int32_t bytesPerPixel = 0;
    ComputeWaveColumns(Fixture(bytes), 64, bytesPerPixel, layout);
  });
  EXPECT_GT(sweep.thrown, 0);
}

// Readings on several threads, with this thread's allocations failing in turn (starting a reading
// thread among them): no failure ends the process, and the handles go as before.
TEST(AllocationFailure, ThreadedWaveformColumnsSurviveAFailingThreadStart) {
  const auto bytes = testsupport::ReadAll(testsupport::DataPath("mpeg1_l3_mono_44k_10s.mp3"));
  const TWaveReadLayout layout{4, 50, 500};  // chunks of one second: the threads really start
  std::int32_t bytesPerPixel = 0;
  const auto plain = ComputeWaveColumns(Fixture(bytes), 64, bytesPerPixel, TWaveReadLayout{1, 0, 500});
  SweepAllocationFailures([&] {
    std::int32_t perPixel = 0;
    const auto columns = ComputeWaveColumns(Fixture(bytes), 64, perPixel, layout);
    EXPECT_EQ(columns.size(), plain.size());  // whole, when no exception left
  });
}

}  // namespace
