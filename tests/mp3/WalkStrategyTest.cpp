// Every way of reading a walk against the plain walk, one item at a time through reads alone, on
// every fixture: the same items and times, the same pieces and end points, the same stop of a
// skip, and the same failure on a stream that yields less than it states. Blocks and quiet
// stretches are small, so that the slices on threads engage on small files.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "Mp3Split.h"
#include "Mp3TestSupport.h"
#include "Mp3Walk.h"
#include "TFileStream.h"
#include "TMemoryStream.h"
#include "UnitMp3DataUtil.h"

using namespace mp3test;

namespace {

struct Strategy {
  const char* name;
  TWalkOptions options;
};

void PrintTo(const Strategy& s, std::ostream* os) { *os << s.name; }

TWalkOptions Sized(TWalkOptions Options, std::size_t BlockBytes, std::size_t QuietBytes) {
  Options.BlockBytes = BlockBytes;
  Options.QuietBytes = QuietBytes;
  return Options;
}

const Strategy kStrategies[] = {
    {"stream", {}},
    {"blocks", Sized(TWalkOptions::InBlocks(), 512, 0)},
    {"blocks_odd", Sized(TWalkOptions::InBlocks(), 97, 0)},
    {"threads_alone", Sized(TWalkOptions::OnThreads(0), 512, 0)},
    {"threads_3", Sized(TWalkOptions::OnThreads(3), 512, 0)},
    {"threads_2_quiet", Sized(TWalkOptions::OnThreads(2), 1000, 3000)},
};

std::vector<std::string> Fixtures() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(DataPath(""))) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".mp3" || ext == ".mp2" || ext == ".mp1") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

const char* const kFreeFormat = "mpeg1_l3_freeformat.mp3";

using ItemTuple = std::tuple<std::int64_t, TMp3ItemKind, std::int64_t, double, double>;

std::vector<ItemTuple> ItemsOf(TStream& Source, const TWalkOptions& Options) {
  std::vector<ItemTuple> items;
  WalkMp3Items(
      Source,
      [&](const TMp3Item& i) { items.emplace_back(i.Offset, i.Kind, i.Bytes, i.DurationMs, i.StartMs); },
      Options);
  return items;
}

// A cut into memory: its bytes, or that it failed.
std::tuple<bool, std::vector<std::uint8_t>> CutOf(std::int32_t LengthMs, std::int32_t StartMs,
                                                  TStream& Source, const TWalkOptions& Options) {
  TMemoryStream piece;
  try {
    RedAz3SegmentToStream(LengthMs, StartMs, Source, piece, Options);
  } catch (const EReadError&) {
    return {true, {}};
  }
  return {false, piece.Bytes()};
}

// The times at which a walk might stop: the start of items early, in the middle and late, where
// the time reaches a stop exactly, the times between, before the first and past the last.
std::vector<double> StopsOf(const std::vector<ItemTuple>& Items) {
  std::vector<double> stops = {-1.0, 0.0, 1e12};
  if (Items.empty()) return stops;
  for (const double part : {0.1, 0.37, 0.5, 0.8, 0.99}) {
    const auto& item = Items[static_cast<std::size_t>(part * static_cast<double>(Items.size() - 1))];
    stops.push_back(std::get<4>(item));
    stops.push_back(std::get<4>(item) + std::get<3>(item) / 2);
  }
  stops.push_back(std::get<4>(Items.back()) + std::get<3>(Items.back()));
  return stops;
}

class WalkStrategy : public ::testing::TestWithParam<Strategy> {};

TEST_P(WalkStrategy, GivesTheItemsOfThePlainWalk) {
  const TWalkOptions options = GetParam().options;
  for (const std::string& name : Fixtures()) {
    const auto bytes = ReadAll(DataPath(name));
    TMemoryStream memory(bytes);
    TPlainStream plain(memory);
    const auto expected = ItemsOf(plain, {});
    TFileStream file(DataPath(name), TFileStream::fmOpenRead, 4096, 2);
    EXPECT_EQ(ItemsOf(file, options), expected) << name;
    TMemoryStream inMemory(bytes);
    EXPECT_EQ(ItemsOf(inMemory, options), expected) << name;
  }
}

// Skip jobs and range jobs stop at the item the plain walk stops at, with the same time to the
// bit, and leave the stream there; a range's frames are the plain walk's.
TEST_P(WalkStrategy, StopsWhereThePlainWalkStops) {
  const TWalkOptions options = GetParam().options;
  for (const std::string& name : Fixtures()) {
    const auto bytes = ReadAll(DataPath(name));
    TMemoryStream memory(bytes);
    TPlainStream plain(memory);
    const auto stops = StopsOf(ItemsOf(plain, {}));
    TFileStream file(DataPath(name), TFileStream::fmOpenRead, 4096, 2);
    for (const double stop : stops) {
      plain.SetPosition(0);
      file.SetPosition(0);
      TSkipJob wantSkip(stop), gotSkip(stop);
      const TWalkPoint want = WalkMp3(plain, wantSkip, {});
      const TWalkPoint got = WalkMp3(file, gotSkip, options);
      EXPECT_EQ(got.Offset, want.Offset) << name << " skip to " << stop;
      EXPECT_EQ(got.ElapsedMs, want.ElapsedMs) << name << " skip to " << stop;
      EXPECT_EQ(file.Position(), plain.Position()) << name << " skip to " << stop;
      for (const double end : stops) {
        plain.SetPosition(0);
        file.SetPosition(0);
        TExtentsJob wantRange(stop, end), gotRange(stop, end);
        const TWalkPoint wantEnd = WalkMp3(plain, wantRange, {});
        const TWalkPoint gotEnd = WalkMp3(file, gotRange, options);
        EXPECT_EQ(gotEnd.Offset, wantEnd.Offset) << name << " " << stop << "-" << end;
        EXPECT_EQ(gotEnd.ElapsedMs, wantEnd.ElapsedMs) << name << " " << stop << "-" << end;
        ASSERT_EQ(gotRange.Extents.size(), wantRange.Extents.size()) << name << " " << stop << "-" << end;
        for (std::size_t i = 0; i < wantRange.Extents.size(); ++i) {
          EXPECT_EQ(gotRange.Extents[i].Offset, wantRange.Extents[i].Offset) << name << " " << stop;
          EXPECT_EQ(gotRange.Extents[i].Bytes, wantRange.Extents[i].Bytes) << name << " " << stop;
        }
      }
    }
  }
}

// The pieces, into memory and from file to file, are the bytes of the plain walk's cut, and a
// cut that fails there fails here, leaving an earlier piece as it was. The cut from a file
// refuses the free-format fixture, whose walk finds no real frames.
TEST_P(WalkStrategy, CutsThePiecesOfThePlainWalk) {
  const TWalkOptions options = GetParam().options;
  ScratchDir dir;
  for (const std::string& name : Fixtures()) {
    const auto bytes = ReadAll(DataPath(name));
    TMemoryStream memory(bytes);
    TPlainStream plain(memory);
    // Ranges from the start, from item starts early, in the middle and late, and past the end.
    const auto items = ItemsOf(plain, {});
    std::vector<std::int32_t> starts = {0, 1, 1000000};
    for (const double part : {0.37, 0.5, 0.99}) {
      if (items.empty()) break;
      const double at =
          std::get<4>(items[static_cast<std::size_t>(part * static_cast<double>(items.size() - 1))]);
      starts.push_back(static_cast<std::int32_t>(std::floor(at)));
    }
    for (const std::int32_t start : starts) {
      for (const std::int32_t length : {100, 2147483647}) {
        plain.SetPosition(0);
        const auto want = CutOf(length, start, plain, {});
        TFileStream file(DataPath(name), TFileStream::fmOpenRead, 4096, 2);
        EXPECT_EQ(CutOf(length, start, file, options), want) << name << " " << start << "+" << length;

        WriteAll(dir.Path("piece.mp3"), {'o', 'l', 'd'});  // kept by a cut that fails
        file.SetPosition(0);
        bool failed = false, refused = false;
        try {
          RedAz3Segment(length, start, file, dir.Path("piece.mp3"), TEmptyRange::WriteEmptyPiece, options);
        } catch (const EReadError&) {
          failed = true;
        } catch (const EFreeFormatError&) {
          refused = true;
        }
        EXPECT_EQ(refused, name == kFreeFormat) << name << " " << start << "+" << length;
        EXPECT_EQ(failed, !refused && std::get<0>(want)) << name << " " << start << "+" << length;
        const std::vector<std::uint8_t> earlier = {'o', 'l', 'd'};
        EXPECT_EQ(ReadAll(dir.Path("piece.mp3")), failed || refused ? earlier : std::get<1>(want))
            << name << " " << start << "+" << length;
      }
    }
  }
}

// A stream that states more bytes than it yields, with ReadAt as short as its reads.
class TOverstatedStream final : public TStream {
 public:
  TOverstatedStream(std::vector<std::uint8_t> Bytes, std::int64_t Extra)
      : inner_(std::move(Bytes)), extra_(Extra) {}
  std::size_t Read(void* Buffer, std::size_t Count) override {
    const std::size_t got = ReadAt(Buffer, Count, position_);
    position_ += static_cast<std::int64_t>(got);
    return got;
  }
  void Write(const void*, std::size_t) override { throw EWriteError(); }
  std::int64_t Size() const override { return inner_.Size() + extra_; }
  bool CanReadAt() const override { return true; }
  std::size_t ReadAt(void* Buffer, std::size_t Count, std::int64_t Offset) const override {
    return inner_.ReadAt(Buffer, Count, Offset);
  }

 private:
  TMemoryStream inner_;
  std::int64_t extra_;
};

// Fewer bytes than the stream states are an error wherever a read of the walk meets them: behind
// the last item, inside a frame, or far behind; for the walk of the items, a cut and a split
// alike. (A walk that steps over a frame whose end is missing and lands past the stated end has
// read nothing short.)
TEST_P(WalkStrategy, AStreamThatYieldsLessThanItStatesIsAnError) {
  const TWalkOptions options = GetParam().options;
  const auto song = ReadAll(DataPath("mpeg1_l3_mono_44k_10s.mp3"));
  for (const auto& [keep, extra] :
       {std::pair{song.size(), std::int64_t{5}}, std::pair{song.size(), std::int64_t{1} << 20},
        std::pair{song.size() - 2, std::int64_t{4096}}, std::pair{song.size() - 30, std::int64_t{4096}},
        std::pair{song.size() / 2 + 1, std::int64_t{1} << 20}}) {
    {
      const std::vector<std::uint8_t> bytes(song.begin(), song.begin() + static_cast<std::ptrdiff_t>(keep));
      const std::string what = std::to_string(keep) + "+" + std::to_string(extra);
      {
        TOverstatedStream source(bytes, extra);
        try {
          WalkMp3Items(
              source, [](const TMp3Item&) {}, options);
          ADD_FAILURE() << what << ": no error";
        } catch (const EReadError& e) {
          EXPECT_EQ(e.Reason(), "The data ends before the stream's size") << what;
        }
      }
      {
        TOverstatedStream source(bytes, extra);
        TMemoryStream piece;
        EXPECT_THROW(RedAz3SegmentToStream(2147483647, 5000, source, piece, options), EReadError) << what;
      }
      {
        TOverstatedStream source(bytes, extra);
        EXPECT_THROW(FindMp3Pieces(source, TSplitLayout::Every(1000), options), EReadError) << what;
      }
    }
  }
}

// Free format is refused before anything is read past the first header: by the cut into a stream
// and the split's walk too, behind an ID3v2 tag, and with the stream left where it was.
TEST_P(WalkStrategy, RefusesFreeFormat) {
  const TWalkOptions options = GetParam().options;
  ScratchDir dir;
  const auto free = ReadAll(DataPath(kFreeFormat));
  std::vector<std::uint8_t> tagged = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 0, 4, 0, 0, 0, 0};  // with a footer
  tagged.insert(tagged.end(), {'3', 'D', 'I', 4, 0, 0x10, 0, 0, 0, 4});
  tagged.insert(tagged.end(), free.begin(), free.end());
  for (const auto& bytes : {free, tagged}) {
    WriteAll(dir.Path("free.mp3"), bytes);
    TFileStream file(dir.Path("free.mp3"), TFileStream::fmOpenRead, 4096, 2);
    EXPECT_THROW(FindMp3Pieces(file, TSplitLayout::Every(100), options), EFreeFormatError);
    EXPECT_EQ(file.Position(), 0);
    TMemoryStream memory(bytes);
    TPlainStream plain(memory);
    EXPECT_THROW(RedAz3Segment(1000, 0, plain, dir.Path("piece.mp3"), TEmptyRange::WriteEmptyPiece, options),
                 EFreeFormatError);
    EXPECT_EQ(plain.Position(), 0);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"free.mp3"});
  }
}

// A file that shrinks after it was opened fails with the file's name and reason, wherever it ends.
TEST_P(WalkStrategy, AFileThatShrinksIsAnError) {
  const TWalkOptions options = GetParam().options;
  ScratchDir dir;
  const auto song = ReadAll(DataPath("mpeg1_l3_mono_44k_10s.mp3"));
  for (const std::size_t keep : {std::size_t{100}, std::size_t{4100}, song.size() / 3 + 1}) {
    WriteAll(dir.Path("src.mp3"), song);
    TFileStream source(dir.Path("src.mp3"), TFileStream::fmOpenRead, 4096, 2);
    std::filesystem::resize_file(dir.Path("src.mp3"), keep);
    try {
      WalkMp3Items(
          source, [](const TMp3Item&) {}, options);
      ADD_FAILURE() << keep << ": no error";
    } catch (const EReadError& e) {
      EXPECT_EQ(e.FileName(), dir.Path("src.mp3")) << keep;
      EXPECT_EQ(e.Reason(), "The file ended before its size") << keep;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Reads, WalkStrategy, ::testing::ValuesIn(kStrategies),
                         [](const auto& info) { return std::string(info.param.name); });

// One step on its own fails alike where the stream yields less than it states inside the item.
TEST(ReadFrame, AnItemThatEndsBeforeTheStreamsSizeIsAnError) {
  const auto song = ReadAll(DataPath("mpeg1_l3_mono_44k_10s.mp3"));
  for (const std::size_t keep : {std::size_t{2}, std::size_t{20}}) {
    TOverstatedStream source({song.begin(), song.begin() + static_cast<std::ptrdiff_t>(keep)}, 1000);
    TMemoryStream dest;
    EXPECT_THROW(ReadFrame(source, dest, false), EReadError) << keep;
  }
  const std::vector<std::uint8_t> tag = {'I', 'D', '3', 3, 0, 0, 0};  // its size cut off
  TOverstatedStream source(tag, 1000);
  TMemoryStream dest;
  EXPECT_THROW(ReadFrame(source, dest, true), EReadError);
}

// Frames of exactly 24 ms (MPEG 2 Layer III at 24 kHz), so that with a step of a whole number of
// frames every piece's first frame starts exactly on its boundary: it belongs to the later piece,
// as the cut of that piece's range takes it.
TEST(FindMp3Pieces, AFrameStartingOnABoundaryGoesIntoTheLaterPiece) {
  const TSplitLayout every48 = TSplitLayout::Every(48);
  EXPECT_EQ(every48.PieceAt(0.0), 0);
  EXPECT_EQ(every48.PieceAt(47.999), 0);
  EXPECT_EQ(every48.PieceAt(48.0), 1);
  EXPECT_EQ(every48.PieceAt(96.0), 2);
  const TSplitLayout at = TSplitLayout::FromStarts({0, 48, 96});
  EXPECT_EQ(at.PieceAt(48.0), 1);
  EXPECT_EQ(at.PieceAt(96.0), 2);

  const auto bytes = ReadAll(DataPath("mpeg2_l3_24k_stereo.mp3"));
  for (const Strategy& s : kStrategies) {
    TMemoryStream source(bytes);
    const auto pieces = FindMp3Pieces(source, every48, s.options);
    ASSERT_GT(pieces.size(), 3u) << s.name;
    TMemoryStream again(bytes);
    std::vector<TMp3Item> frames;
    WalkMp3Items(again, [&](const TMp3Item& item) {
      if (item.Kind == TMp3ItemKind::Frame) frames.push_back(item);
    });
    for (const TMp3Piece& piece : pieces) {
      // The first frame of the piece starts at its boundary.
      const auto first = std::find_if(frames.begin(), frames.end(), [&](const TMp3Item& f) {
        return f.Offset == piece.Extents.front().Offset;
      });
      ASSERT_NE(first, frames.end()) << s.name;
      EXPECT_EQ(first->StartMs, static_cast<double>(piece.Index * 48)) << s.name << " piece " << piece.Index;
    }
  }
}

}  // namespace
