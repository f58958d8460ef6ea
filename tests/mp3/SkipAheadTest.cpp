// The skip on several threads against the walker's own steps: the same item to stop at and the
// same elapsed time to the bit, over frames of every kind, garbage full of false syncs, tags that
// jump over blocks, blocks of odd sizes, and streams that shrink or fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <random>
#include <tuple>

#include "Mp3ItemStep.h"
#include "Mp3Split.h"
#include "Mp3TestSupport.h"
#include "Mp3Walk.h"
#include "TFileStream.h"
#include "TMemoryStream.h"
#include "TWorkerPool.h"
#include "UnitMp3DataUtil.h"

using namespace mp3test;

namespace {

constexpr double kNever = std::numeric_limits<double>::infinity();

// The skip to StopMs from From over ReadAt, as the walk of a cut makes it.
TWalkPoint SkipItemsAhead(const TStream& Source, TWalkPoint From, double StopMs,
                          const TWalkOptions& Options) {
  TSkipJob skip(StopMs);
  return WalkMp3At(Source, From, skip, Options);
}

TWalkOptions Threaded(std::size_t BlockBytes, std::size_t QuietBytes, unsigned Workers) {
  TWalkOptions options = TWalkOptions::OnThreads(Workers);
  options.BlockBytes = BlockBytes;
  options.QuietBytes = QuietBytes;
  return options;
}

// Random bytes with many 0xFF, so that false frame headers are common.
std::vector<std::uint8_t> SyncRich(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) b = random() % 3 == 0 ? 0xFF : static_cast<std::uint8_t>(random());
  return bytes;
}

void Append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

// Every MPEG fixture in turn with garbage between them, a false "ID3" in the garbage and a real
// tag whose size jumps over many small blocks.
std::vector<std::uint8_t> Mixed() {
  std::vector<std::uint8_t> bytes;
  unsigned seed = 1;
  for (const auto& entry : std::filesystem::directory_iterator(DataPath(""))) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".mp3" && ext != ".mp2" && ext != ".mp1") continue;
    Append(bytes, ReadAll(entry.path().string()));
    Append(bytes, SyncRich(seed * 37 % 500, seed));
    ++seed;
  }
  const std::uint8_t falseTag[] = {'I', 'D', '3', 4, 0, 0, 0, 0, 0x7F, 0x7F, 0xFF, 0xFB, 0x90, 0x64};
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 3), std::begin(falseTag),
               std::end(falseTag));
  std::vector<std::uint8_t> tag = {'I', 'D', '3', 3, 0, 0, 0, 1, 0, 0};  // 16384 bytes of body
  tag.resize(10 + 16384, 0xFF);
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), tag.begin(), tag.end());
  return bytes;
}

// Where the walker's own steps from From stop: the first item at which the time reaches StopMs,
// or that lies in the last 40 bytes; else behind the last item.
TWalkPoint Expected(const std::vector<std::uint8_t>& bytes, std::int64_t From, double StopMs) {
  TMemoryStream source(bytes);
  source.Seek(From);
  const std::int64_t limit = static_cast<std::int64_t>(bytes.size()) - 39;
  bool found = false;
  TWalkPoint point{From, 0};
  WalkMp3Items(source, [&](const TMp3Item& item) {
    if (found) return;
    if (item.Offset >= limit || !(item.StartMs < StopMs)) {
      point = {item.Offset, item.StartMs};
      found = true;
      return;
    }
    point = {item.Offset + item.Bytes, item.StartMs + item.DurationMs};
  });
  return point;
}

struct SkipCase {
  const char* name;
  std::vector<std::uint8_t> (*make)();
  std::int64_t from;
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::uint8_t> MixedBytes() { return Mixed(); }
std::vector<std::uint8_t> RandomBytes() { return SyncRich(150000, 7); }
std::vector<std::uint8_t> OneFile() { return ReadAll(DataPath("mpeg1_l3_mono_44k_10s.mp3")); }

// MPEG 2 Layer III frames of 8 kbit/s at 24 kHz: 24 bytes, 25 when padded, so that an info tag at
// byte 21 lies inside the frame only when it is padded. An unpadded one is followed by a byte that
// completes the tag behind its end; the last run changes the channel mode.
std::vector<std::uint8_t> TinyFrames() {
  std::vector<std::uint8_t> bytes;
  const auto frame = [&](bool padded, std::uint8_t mode, const char* tag) {
    std::vector<std::uint8_t> f(padded ? 25 : 24, 0);
    f[0] = 0xFF;
    f[1] = 0xF3;
    f[2] = static_cast<std::uint8_t>(0x14 | (padded ? 2 : 0));
    f[3] = mode;
    if (tag != nullptr) std::copy(tag, tag + std::min<std::size_t>(4, f.size() - 21), f.begin() + 21);
    Append(bytes, f);
  };
  for (int i = 0; i < 5; ++i) frame(i % 2 == 1, 0x00, nullptr);
  frame(true, 0x00, "Info");
  frame(false, 0x00, "Info");
  Append(bytes, {'o', 0, 0, 0});  // one item of stray bytes
  for (int i = 0; i < 4; ++i) frame(i % 3 == 0, 0x00, "Xing");
  for (int i = 0; i < 4; ++i) frame(i % 2 == 0, 0xC0, nullptr);
  bytes.resize(bytes.size() + 40, 0);  // the last items' probes
  return bytes;
}

// Bytes in memory, for a stepper walking them.
class TMemoryReader final : public mp3step::TBytesReader {
 public:
  explicit TMemoryReader(const std::vector<std::uint8_t>& Bytes) : bytes_(Bytes) {}
  bool Read(std::int64_t Offset, std::uint8_t* Into, std::size_t Count) override {
    std::copy_n(bytes_.begin() + Offset, Count, Into);
    return true;
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
};

// The walk's stepper, which decodes a run's header once, and a fresh decode of each item from the
// same state (behind a frame or not) agree on every item: kind, bytes and time, over frames of
// every fixture, runs that change header or padding, tags that fit only when padded, and garbage
// whose false headers break runs at random.
TEST(ItemStepper, StepsAsTheSingleStepDoes) {
  for (const auto make : {MixedBytes, RandomBytes, TinyFrames}) {
    const std::vector<std::uint8_t> bytes = make();
    TMemoryReader more(bytes);
    const auto end = static_cast<std::int64_t>(bytes.size());
    mp3step::TItemStepper stepper(end);
    int frames = 0;
    int infos = 0;
    for (std::size_t at = 0; at + TMp3FrameHeader::kInfoProbeBytes <= bytes.size();) {
      TMp3ItemKind kind{}, expectedKind{};
      std::int64_t length = 0, expectedLength = 0;
      const auto offset = static_cast<std::int64_t>(at);
      mp3step::TItemStepper fresh(end, stepper.Sync());
      const double ms = stepper.Step(bytes.data() + at, offset, kind, length, more);
      const double expectedMs = fresh.Step(bytes.data() + at, offset, expectedKind, expectedLength, more);
      ASSERT_EQ(kind, expectedKind) << "at " << at;
      ASSERT_EQ(length, expectedLength) << "at " << at;
      ASSERT_EQ(ms, expectedMs) << "at " << at;
      ASSERT_EQ(stepper.Sync(), fresh.Sync()) << "at " << at;
      frames += kind == TMp3ItemKind::Frame;
      infos += kind == TMp3ItemKind::Info;
      at += static_cast<std::size_t>(length);
    }
    EXPECT_GT(frames, 8);
    if (make == TinyFrames) {
      EXPECT_EQ(infos, 3);  // the padded "Info" frame and both padded "Xing" ones
    }
  }
}

class SkipAheadTable : public ::testing::TestWithParam<SkipCase> {};

TEST_P(SkipAheadTable, StopsWhereTheWalkerStops) {
  const SkipCase c = GetParam();
  const std::vector<std::uint8_t> bytes = c.make();
  TMemoryStream source(bytes);
  struct Layout {
    std::size_t blockBytes, quietBytes;
    unsigned workers;
  };
  const Layout layouts[] = {{3, 0, 0},      {64, 0, 0},       {4096, 0, 0},    {65536, 0, 0}, {4096, 0, 3},
                            {333, 1000, 4}, {4096, 20000, 2}, {1 << 20, 0, 8}, {7, 0, 1}};
  // Round stops, and the start times of items, where the time reaches the stop exactly.
  std::vector<double> stops = {0.0, 1.0, 250.0, 1234.5, 4000.0, 9000.0, kNever};
  const double total = Expected(bytes, c.from, kNever).ElapsedMs;
  for (const double part : {0.2, 0.55, 0.9}) stops.push_back(Expected(bytes, c.from, total * part).ElapsedMs);
  for (const double stop : stops) {
    const TWalkPoint expected = Expected(bytes, c.from, stop);
    for (const Layout& l : layouts) {
      const TWalkPoint got =
          SkipItemsAhead(source, {c.from, 0}, stop, Threaded(l.blockBytes, l.quietBytes, l.workers));
      EXPECT_EQ(got.Offset, expected.Offset) << "stop " << stop << " block " << l.blockBytes;
      EXPECT_EQ(got.ElapsedMs, expected.ElapsedMs) << "stop " << stop << " block " << l.blockBytes;
    }
  }
  EXPECT_EQ(source.Position(), 0);  // never moved
}

INSTANTIATE_TEST_SUITE_P(Inputs, SkipAheadTable,
                         ::testing::Values(SkipCase{"mixed", MixedBytes, 0},
                                           SkipCase{"mixed_odd_start", MixedBytes, 1001},
                                           SkipCase{"random", RandomBytes, 0},
                                           SkipCase{"one_file", OneFile, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file's items come from reads of the walk's own; they are the items, times and kinds the
// walker meets in memory, up to the last bytes, which the walker's own steps take.
TEST(WalkMp3Items, AFileGivesTheItemsOfTheSameBytesInMemory) {
  ScratchDir dir;
  for (const auto make : {MixedBytes, RandomBytes, OneFile}) {
    const std::vector<std::uint8_t> bytes = make();
    WriteAll(dir.Path("f"), bytes);
    const auto walk = [](TStream& source) {
      std::vector<std::tuple<std::int64_t, TMp3ItemKind, std::int64_t, double, double>> items;
      WalkMp3Items(source, [&](const TMp3Item& i) {
        items.emplace_back(i.Offset, i.Kind, i.Bytes, i.DurationMs, i.StartMs);
      });
      return items;
    };
    TMemoryStream memory(bytes);
    TFileStream file(dir.Path("f"), TFileStream::fmOpenRead);
    const auto expected = walk(memory);
    EXPECT_EQ(walk(file), expected);
    EXPECT_GT(expected.size(), 10u);
  }
}

TEST(SkipItemsAhead, ElapsedTimeAddsOnToTheStartingTime) {
  const auto bytes = OneFile();
  TMemoryStream source(bytes);
  const TWalkPoint from{0, 100.25};
  const TWalkPoint got =
      SkipItemsAhead(source, from, 5000.0, TWalkOptions::OnThreads(TWorkerPool::ScalingWorkers()));
  const TWalkPoint plain = Expected(bytes, 0, 5000.0 - 100.25);
  EXPECT_EQ(got.Offset, plain.Offset);
  EXPECT_NEAR(got.ElapsedMs, plain.ElapsedMs + 100.25, 1e-6);
  EXPECT_GE(got.ElapsedMs, 5000.0);
}

// A stream that fails every read at or past a place.
class TFailingStream final : public TStream {
 public:
  TFailingStream(std::vector<std::uint8_t> Bytes, std::int64_t FailAt)
      : inner_(std::move(Bytes)), failAt_(FailAt) {}
  std::size_t Read(void* Buffer, std::size_t Count) override {
    const std::size_t got = ReadAt(Buffer, Count, position_);
    position_ += static_cast<std::int64_t>(got);
    return got;
  }
  void Write(const void*, std::size_t) override { throw EWriteError(); }
  std::int64_t Size() const override { return inner_.Size(); }
  bool CanReadAt() const override { return true; }
  std::size_t ReadAt(void* Buffer, std::size_t Count, std::int64_t Offset) const override {
    if (Offset + static_cast<std::int64_t>(Count) > failAt_) throw EReadError();
    return inner_.ReadAt(Buffer, Count, Offset);
  }

 private:
  TMemoryStream inner_;
  std::int64_t failAt_;
};

TEST(SkipItemsAhead, AFailedReadBeforeTheStopIsAReadError) {
  const auto bytes = Mixed();
  const TWalkOptions options = Threaded(4096, 0, 3);
  const TWalkPoint early = Expected(bytes, 0, 100.0);
  const std::int64_t failAt = early.Offset + 4 * 4096;
  ASSERT_LT(failAt, static_cast<std::int64_t>(bytes.size()) / 2);
  TFailingStream failing(bytes, failAt);
  EXPECT_THROW(SkipItemsAhead(failing, {0, 0}, kNever, options), EReadError);
  // A failure beyond the block of the stop is never met.
  const TWalkPoint got = SkipItemsAhead(failing, {0, 0}, 100.0, options);
  EXPECT_EQ(got.Offset, early.Offset);
  EXPECT_EQ(got.ElapsedMs, early.ElapsedMs);
}

// Mixed() repeated to 20 MiB: long enough for several rounds of slices.
std::vector<std::uint8_t> LongMixed() {
  const auto mixed = Mixed();
  std::vector<std::uint8_t> bytes;
  while (bytes.size() < 20u << 20) Append(bytes, mixed);
  return bytes;
}

// On threads, with slices walked beside this thread and on it alone, and in blocks on this
// thread: the walk over ReadAt stops on the true walk, at or before the new end (or just behind
// an item that began before it), and the caller's own reads go on from there.
TEST(SkipItemsAhead, StopsOnTheWalkBeforeABlockTheFileNoLongerHolds) {
  ScratchDir dir;
  for (const auto make : {Mixed, LongMixed}) {
    const auto bytes = make();
    for (TWalkOptions way : {Threaded(4096, 0, 2), Threaded(4096, 0, 0), TWalkOptions::InBlocks()}) {
      way.BlockBytes = 4096;
      const std::string what =
          std::to_string(static_cast<int>(way.Reads)) + "/" + std::to_string(way.Workers);
      for (const std::int64_t keep : {static_cast<std::int64_t>(bytes.size()) / 2,
                                      static_cast<std::int64_t>(bytes.size()) / 3 + 4097}) {
        WriteAll(dir.Path("f"), bytes);
        TFileStream file(dir.Path("f"), TFileStream::fmOpenRead);
        std::filesystem::resize_file(dir.Path("f"), static_cast<std::uintmax_t>(keep));
        const TWalkPoint got = SkipItemsAhead(file, {0, 0}, kNever, way);
        // A point of the true walk, from which the caller's own walk goes on: at or before the new
        // end, or just behind an item that began before it.
        bool onWalk = false;
        std::int64_t before = 0;  // where the item before it began
        TMemoryStream whole(bytes);
        WalkMp3Items(whole, [&](const TMp3Item& item) {
          onWalk = onWalk || (item.Offset == got.Offset && item.StartMs == got.ElapsedMs);
          if (item.Offset + item.Bytes == got.Offset) before = item.Offset;
        });
        EXPECT_TRUE(onWalk) << what << " " << got.Offset;
        EXPECT_TRUE(got.Offset <= keep || before < keep) << what << " " << got.Offset;
      }
    }
  }
}

// Cuts from a file large enough for the skip on threads give the bytes of the one-by-one walk.
TEST(RedAz3Segment, ALargeFileCutsAsTheWalkerReads) {
  ScratchDir dir;
  std::vector<std::uint8_t> bytes;
  const auto mixed = Mixed();
  while (bytes.size() < 3u << 20) Append(bytes, mixed);
  WriteAll(dir.Path("src.mp3"), bytes);

  double totalMs = 0;
  {
    TMemoryStream whole(bytes);
    WalkMp3Items(whole, [&](const TMp3Item& item) { totalMs += item.DurationMs; });
  }
  const auto at = [&](double part) { return static_cast<std::int32_t>(totalMs * part); };
  // Ranges early, late, short, past the end, and the whole, which reaches the end where a
  // frame may be cut short: then both fail alike.
  for (const auto& [start, length] :
       {std::pair{0, 1000}, std::pair{1, 3000}, std::pair{at(0.3), 20000}, std::pair{at(0.97), 200},
        std::pair{at(0.6), at(0.3)}, std::pair{at(1.5), 1000}, std::pair{0, 2147483647}}) {
    TMemoryStream memory(bytes);
    TPlainStream plain(memory);
    TMemoryStream expected;
    bool plainFailed = false, fileFailed = false;
    try {
      RedAz3SegmentToStream(length, start, plain, expected);
    } catch (const EReadError&) {
      plainFailed = true;
    }
    std::filesystem::remove(dir.Path("piece.mp3"));
    TFileStream source(dir.Path("src.mp3"), TFileStream::fmOpenRead);
    try {
      RedAz3Segment(length, start, source, dir.Path("piece.mp3"));
    } catch (const EReadError&) {
      fileFailed = true;
    }
    EXPECT_EQ(fileFailed, plainFailed) << start;
    if (!plainFailed) {
      EXPECT_EQ(expected.Size() > 0, start < totalMs) << start;
      EXPECT_EQ(ReadAll(dir.Path("piece.mp3")), expected.Bytes()) << start;
    }
  }
  EXPECT_EQ(ReadAll(dir.Path("src.mp3")), bytes);
}

TEST(RedAz3Segment, ALargeSourceCutShortAfterOpeningIsAReadError) {
  ScratchDir dir;
  std::vector<std::uint8_t> bytes;
  const auto frames = ReadAll(DataPath("mpeg1_l3_stereo_44k_noinfo.mp3"));
  while (bytes.size() < 3u << 20) Append(bytes, frames);
  WriteAll(dir.Path("src.mp3"), bytes);
  WriteAll(dir.Path("piece.mp3"), {1, 2, 3});
  TFileStream source(dir.Path("src.mp3"), TFileStream::fmOpenRead);
  std::filesystem::resize_file(dir.Path("src.mp3"), (2u << 20) + 77);
  EXPECT_THROW(RedAz3Segment(2147483647, 60000, source, dir.Path("piece.mp3")), EReadError);
  EXPECT_EQ(ReadAll(dir.Path("piece.mp3")), (std::vector<std::uint8_t>{1, 2, 3}));
}

}  // namespace

namespace {

// A split into more pieces than one wave writes, on the writers' threads: each piece is the cut
// of its range; a piece that cannot be created keeps those before it and leaves none after it.
TEST(WriteMp3Pieces, PiecesOfSeveralWavesAreTheCutsAndAFailureKeepsThoseBefore) {
  ScratchDir dir;
  const auto bytes = ReadAll(DataPath("mpeg1_l3_mono_44k_10s.mp3"));
  WriteAll(dir.Path("src.mp3"), bytes);
  constexpr std::int32_t kStepMs = 70;
  const auto name = [&](std::int64_t i) { return dir.Path("p" + std::to_string(i) + ".mp3"); };
  TFileStream source(dir.Path("src.mp3"), TFileStream::fmOpenRead);
  const auto pieces = FindMp3Pieces(source, TSplitLayout::Every(kStepMs));
  ASSERT_GT(pieces.size(), 130u);
  WriteMp3Pieces(source, pieces, pieces.back().Index + 1, name, [](std::int64_t) {});
  for (const TMp3Piece& piece : pieces) {
    TMemoryStream memory(bytes);
    TMemoryStream cut;
    RedAz3SegmentToStream(kStepMs, static_cast<std::int32_t>(piece.Index * kStepMs), memory, cut);
    ASSERT_EQ(ReadAll(name(piece.Index)), cut.Bytes()) << piece.Index;
  }

  // Piece 100 cannot be made: the name is a folder.
  const auto again = [&](std::int64_t i) {
    return i == 100 ? dir.Path("") : dir.Path("q" + std::to_string(i) + ".mp3");
  };
  EXPECT_THROW(WriteMp3Pieces(source, pieces, pieces.back().Index + 1, again, [](std::int64_t) {}),
               EFCreateError);
  for (const TMp3Piece& piece : pieces) {
    if (piece.Index == 100) continue;
    EXPECT_EQ(std::filesystem::exists(again(piece.Index)), piece.Index < 100) << piece.Index;
  }
}

}  // namespace
