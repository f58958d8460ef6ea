// Files as other programs leave them, made here from the clean fixtures: stray bytes in front of
// the first frame and between frames, a RIFF/WAVE header in front, an ID3v2.4 tag with a footer,
// APE tags between joined files, Lyrics3 tags at the end. The walk finds exactly the frames of the
// clean files, with every way of reading; its time line is the decoder's; and a piece holds the
// clean files' frames alone.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "Mp3ExactLength.h"
#include "Mp3TestSupport.h"
#include "Mp3Walk.h"
#include "TFileStream.h"
#include "TMemoryStream.h"
#include "TestSupport.h"
#include "UnitMp3DataUtil.h"

using namespace mp3test;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The clean files are MPEG 1 Layer III: 1152 samples a frame.
const char* const kSong = "mpeg1_l3_mono_44k_10s.mp3";  // 403 frames of 104/105 bytes
constexpr double kSamplesPerFrame = 1152;

std::vector<TMp3Item> ItemsOf(TStream& Source, const TWalkOptions& Options = {}) {
  std::vector<TMp3Item> items;
  WalkMp3Items(
      Source, [&](const TMp3Item& item) { items.push_back(item); }, Options);
  return items;
}

std::vector<TMp3Item> FramesOf(const std::vector<TMp3Item>& Items) {
  std::vector<TMp3Item> frames;
  for (const TMp3Item& item : Items)
    if (item.Kind == TMp3ItemKind::Frame) frames.push_back(item);
  return frames;
}

// Uniform random bytes, the same on every platform.
Bytes Junk(std::size_t Count, unsigned Seed) {
  std::mt19937 random(Seed);
  Bytes bytes(Count);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random() >> 24);
  return bytes;
}

// Random bytes of which a third are 0xFF: false frame headers in plenty.
Bytes SyncRich(std::size_t Count, unsigned Seed) {
  std::mt19937 random(Seed);
  Bytes bytes(Count);
  for (auto& b : bytes) b = random() % 3 == 0 ? 0xFF : static_cast<std::uint8_t>(random() >> 24);
  return bytes;
}

void PutLe32(Bytes& To, std::uint32_t Value) {
  for (int i = 0; i < 4; ++i) To.push_back(static_cast<std::uint8_t>(Value >> (8 * i)));
}
void PutText(Bytes& To, const std::string& Text) { To.insert(To.end(), Text.begin(), Text.end()); }

// The header a WAV file of MPEG Layer III audio has in front of the frames: RIFF, a "fmt " chunk
// of MPEGLAYER3WAVEFORMAT, "fact" and the "data" chunk's header.
Bytes RiffHeader(std::uint32_t DataBytes) {
  Bytes fmt;
  const auto put16 = [&](std::uint16_t v) {
    fmt.push_back(static_cast<std::uint8_t>(v));
    fmt.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  put16(0x55);  // WAVE_FORMAT_MPEGLAYER3
  put16(1);
  PutLe32(fmt, 44100);
  PutLe32(fmt, 4000);
  put16(1);
  put16(0);
  put16(12);
  put16(1);  // MPEGLAYER3_ID_MPEG
  PutLe32(fmt, 2);
  put16(104);
  put16(1);
  put16(1393);
  Bytes chunks;
  PutText(chunks, "WAVEfmt ");
  PutLe32(chunks, static_cast<std::uint32_t>(fmt.size()));
  chunks.insert(chunks.end(), fmt.begin(), fmt.end());
  PutText(chunks, "fact");
  PutLe32(chunks, 4);
  PutLe32(chunks, 403 * 1152);
  PutText(chunks, "data");
  PutLe32(chunks, DataBytes);
  Bytes riff;
  PutText(riff, "RIFF");
  PutLe32(riff, static_cast<std::uint32_t>(chunks.size() + DataBytes));
  riff.insert(riff.end(), chunks.begin(), chunks.end());
  return riff;
}

// An APEv2 tag with two items, 107 bytes; without its header (as APEv1 writes it) 75.
Bytes ApeTag(bool WithHeader) {
  Bytes items;
  for (const auto& [key, value] :
       {std::pair<std::string, std::string>{"Title", "Tone"}, {"Artist", "Brevanto X"}}) {
    PutLe32(items, static_cast<std::uint32_t>(value.size()));
    PutLe32(items, 0);
    PutText(items, key);
    items.push_back(0);
    PutText(items, value);
  }
  const auto frame = [&](std::uint32_t flags) {
    Bytes b;
    PutText(b, "APETAGEX");
    PutLe32(b, 2000);
    PutLe32(b, static_cast<std::uint32_t>(items.size() + 32));
    PutLe32(b, 2);
    PutLe32(b, flags);
    b.resize(b.size() + 8, 0);
    return b;
  };
  Bytes tag = WithHeader ? frame(0xA0000000u) : Bytes{};
  tag.insert(tag.end(), items.begin(), items.end());
  const Bytes footer = frame(WithHeader ? 0x80000000u : 0);
  tag.insert(tag.end(), footer.begin(), footer.end());
  return tag;
}

// An ID3v2.4 tag that flags a footer: header, a TIT2 frame and padding, footer.
Bytes Id3v24WithFooter() {
  Bytes body = {'T', 'I', 'T', '2', 0, 0, 0, 5, 0, 0, 3, 'T', 'o', 'n', 'e'};
  body.resize(200, 0);
  const auto size = static_cast<std::uint8_t>(body.size() & 0x7F);
  const auto high = static_cast<std::uint8_t>(body.size() >> 7);
  Bytes tag = {'I', 'D', '3', 4, 0, 0x10, 0, 0, high, size};
  tag.insert(tag.end(), body.begin(), body.end());
  tag.insert(tag.end(), {'3', 'D', 'I', 4, 0, 0x10, 0, 0, high, size});
  return tag;
}

Bytes Id3v1() {
  Bytes tag;
  PutText(tag, "TAG");
  for (const std::string field : {"Tone", "Brevanto", ""}) {
    PutText(tag, field);
    tag.resize(tag.size() + 30 - field.size(), 0);
  }
  PutText(tag, "2026");
  tag.resize(tag.size() + 30, 0);
  tag.push_back(0xFF);  // no genre
  return tag;
}

Bytes Lyrics3v2() {
  Bytes tag;
  PutText(tag, "LYRICSBEGIN");
  for (const auto& [name, text] : {std::pair<std::string, std::string>{"IND", "00"},
                                   {"LYR", "[00:01.00]Hello\r\n[00:02.00]\xFF\xFB\x90\x44 world"},
                                   {"ETT", "Tone"}}) {
    char size[6];
    std::snprintf(size, sizeof size, "%05zu", text.size());
    PutText(tag, name + size + text);
  }
  char size[7];
  std::snprintf(size, sizeof size, "%06zu", tag.size());
  PutText(tag, std::string(size) + "LYRICS200");
  return tag;
}

Bytes Lyrics3v1() {
  Bytes tag;
  PutText(tag, "LYRICSBEGIN[00:01]Hello \xFF\xFB\x90\x44 world\r\n[00:02]Again LYRICSEND");
  return tag;
}

// A damaged file: the bytes, and the frames its walk must find, those of the clean files it was
// made from at their new places.
struct Damaged {
  Bytes bytes;
  std::vector<TMp3Item> frames;  // offsets in bytes; times along the joined time line

  // Appends a clean fixture, whose frames are those of its own walk.
  Damaged& Clean(const std::string& Fixture) {
    const Bytes clean = ReadAll(DataPath(Fixture));
    TMemoryStream source(clean);
    // The times added up frame after frame, as the walk of the joined files adds them.
    double startMs = frames.empty() ? 0 : frames.back().StartMs + frames.back().DurationMs;
    for (TMp3Item frame : FramesOf(ItemsOf(source))) {
      frame.Offset += static_cast<std::int64_t>(bytes.size());
      frame.StartMs = startMs;
      startMs += frame.DurationMs;
      frames.push_back(frame);
    }
    bytes.insert(bytes.end(), clean.begin(), clean.end());
    return *this;
  }
  // Puts Stray in front of the frame Before (or at the end), moving the frames from there on.
  Damaged& Insert(const Bytes& Stray, std::size_t Before = SIZE_MAX) {
    const std::int64_t at =
        Before < frames.size() ? frames[Before].Offset : static_cast<std::int64_t>(bytes.size());
    bytes.insert(bytes.begin() + at, Stray.begin(), Stray.end());
    for (TMp3Item& frame : frames)
      if (frame.Offset >= at) frame.Offset += static_cast<std::int64_t>(Stray.size());
    return *this;
  }
};

struct DamageCase {
  const char* name;
  Damaged (*make)();
  // The decoder's time line is the clean file's too. Not so where the stray bytes hold a header
  // that libmpg123 takes mid-stream although no frame of that kind follows it: it then decodes
  // that false frame and loses the real ones it spans.
  bool decoderAgrees = true;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

template <std::size_t N>
Damaged JunkInFront() {
  return Damaged{}.Clean(kSong).Insert(Junk(N, N), 0);
}

const DamageCase kCases[] = {
    {"junk_1_in_front", JunkInFront<1>},
    {"junk_2_in_front", JunkInFront<2>},
    {"junk_3_in_front", JunkInFront<3>},
    {"junk_5_in_front", JunkInFront<5>},
    {"junk_37_in_front", JunkInFront<37>},
    {"junk_70_in_front", JunkInFront<70>},
    {"false_syncs_in_front", [] { return Damaged{}.Clean(kSong).Insert(SyncRich(70, 3), 0); }},
    {"junk_in_front_of_an_info_frame",
     [] { return Damaged{}.Clean("mpeg1_l3_stereo_44k_info.mp3").Insert(Junk(23, 5), 0); }},
    {"riff_wave_header", [] { return Damaged{}.Clean(kSong).Insert(RiffHeader(42109), 0); }},
    {"junk_37_mid_file", [] { return Damaged{}.Clean(kSong).Insert(Junk(37, 37), 200); }},
    {"false_syncs_mid_file", [] { return Damaged{}.Clean(kSong).Insert(SyncRich(37, 1), 200); }, false},
    {"ape_tag_between_joined_files", [] { return Damaged{}.Clean(kSong).Insert(ApeTag(true)).Clean(kSong); }},
    {"ape_items_and_footer_between_joined_files",
     [] { return Damaged{}.Clean(kSong).Insert(ApeTag(false)).Clean(kSong); }},
    {"id3v24_tag_with_footer", [] { return Damaged{}.Clean(kSong).Insert(Id3v24WithFooter(), 0); }},
    {"lyrics3v2_and_id3v1_at_the_end",
     [] { return Damaged{}.Clean(kSong).Insert(Lyrics3v2()).Insert(ApeTag(true)).Insert(Id3v1()); }},
    {"lyrics3v1_and_id3v1_at_the_end",
     [] { return Damaged{}.Clean(kSong).Insert(Lyrics3v1()).Insert(Id3v1()); }},
};

TWalkOptions Sized(TWalkOptions Options, std::size_t BlockBytes, std::size_t QuietBytes) {
  Options.BlockBytes = BlockBytes;
  Options.QuietBytes = QuietBytes;
  return Options;
}

class StrayBytes : public ::testing::TestWithParam<DamageCase> {};

// The frames of the clean files, at their new offsets and with the clean time line, and every way
// of reading the walk gives the same items to the bit: through plain reads, in blocks, and with
// slices on threads whose borders fall anywhere.
TEST_P(StrayBytes, TheWalkFindsTheCleanFilesFrames) {
  const Damaged damaged = GetParam().make();
  TMemoryStream memory(damaged.bytes);
  TPlainStream plain(memory);
  const auto items = ItemsOf(plain);
  const auto frames = FramesOf(items);
  ASSERT_EQ(frames.size(), damaged.frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].Offset, damaged.frames[i].Offset) << i;
    EXPECT_EQ(frames[i].Bytes, damaged.frames[i].Bytes) << i;
    EXPECT_EQ(frames[i].StartMs, damaged.frames[i].StartMs) << i;
  }

  ScratchDir dir;
  WriteAll(dir.Path("damaged.mp3"), damaged.bytes);
  const auto same = [](const std::vector<TMp3Item>& a, const std::vector<TMp3Item>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
             return std::tie(x.Offset, x.Kind, x.Bytes, x.DurationMs, x.StartMs) ==
                    std::tie(y.Offset, y.Kind, y.Bytes, y.DurationMs, y.StartMs);
           });
  };
  for (const TWalkOptions& options :
       {TWalkOptions{}, Sized(TWalkOptions::InBlocks(), 97, 0), Sized(TWalkOptions::InBlocks(), 4096, 0),
        Sized(TWalkOptions::OnThreads(0), 512, 0), Sized(TWalkOptions::OnThreads(3), 333, 0),
        Sized(TWalkOptions::OnThreads(2), 1000, 3000)}) {
    TFileStream file(dir.Path("damaged.mp3"), TFileStream::fmOpenRead, 4096, 2);
    EXPECT_TRUE(same(ItemsOf(file, options), items))
        << static_cast<int>(options.Reads) << "/" << options.Workers << "/" << options.BlockBytes;
    TMemoryStream inMemory(damaged.bytes);
    EXPECT_TRUE(same(ItemsOf(inMemory, options), items))
        << static_cast<int>(options.Reads) << "/" << options.Workers << "/" << options.BlockBytes;
  }
}

// The cutter's time line is the one the chart decodes: libmpg123's frames and length, and what
// `info` says, to within one frame; the exact length from the headers, where it answers, is the
// walk's.
TEST_P(StrayBytes, TheTimeLineIsTheDecodersToWithinOneFrame) {
  const Damaged damaged = GetParam().make();
  ScratchDir dir;
  const std::string path = dir.Path("damaged.mp3");
  WriteAll(path, damaged.bytes);
  TMemoryStream memory(damaged.bytes);
  const auto frames = FramesOf(ItemsOf(memory));
  ASSERT_FALSE(frames.empty());
  const double walkMs = frames.back().StartMs + frames.back().DurationMs;
  const double frameMs = frames.back().DurationMs;

  const auto exact = FindExactMp3Length(memory);
  if (exact) {
    EXPECT_EQ(exact->Samples, frames.size() * static_cast<std::uint64_t>(kSamplesPerFrame));
  }
  if (!GetParam().decoderAgrees) return;

  // libmpg123 on its own takes a header in the lyrics behind the last frame for a frame and fails
  // where it finds the file too short for it; what it decoded before is the whole.
  const Decoded decoded = DecodeWithMpg123(path);
  const double rateHz = kSamplesPerFrame * 1000.0 / frameMs;
  EXPECT_NEAR(static_cast<double>(decoded.samples) * 1000.0 / rateHz, walkMs, frameMs) << decoded.error;
  std::string error;
  const auto listed = FramesWithMpg123(path, &error);
  if (error.empty()) {
    ASSERT_EQ(listed.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(listed[i].offset, frames[i].Offset) << i;
  }

  const auto info = testsupport::RunCli({"info", path});
  ASSERT_EQ(info.status, 0) << info.err;
  const auto at = info.out.find("length_ms=");
  ASSERT_NE(at, std::string::npos) << info.out;
  EXPECT_NEAR(std::stod(info.out.substr(at + 10)), walkMs, frameMs) << info.out;
}

// Pieces of a damaged file, from file to file on threads and through plain reads, hold exactly
// the clean files' frames that start in the range: nothing of the stray bytes or tags, every
// frame one that decodes.
TEST_P(StrayBytes, PiecesHoldOnlyTheCleanFilesFrames) {
  const Damaged damaged = GetParam().make();
  ScratchDir dir;
  const std::string path = dir.Path("damaged.mp3");
  WriteAll(path, damaged.bytes);
  const double totalMs = damaged.frames.back().StartMs + damaged.frames.back().DurationMs;
  const auto at = [&](double part) { return static_cast<std::int32_t>(totalMs * part); };
  for (const auto& [start, length] : {std::pair{0, 2147483647}, std::pair{at(0.1), at(0.1)},
                                      std::pair{at(0.45), at(0.1)}, std::pair{at(0.9), 100000}}) {
    Bytes expected;
    int count = 0;
    for (const TMp3Item& frame : damaged.frames) {
      if (frame.StartMs < start || frame.StartMs >= static_cast<double>(std::int64_t{start} + length))
        continue;
      expected.insert(expected.end(), damaged.bytes.begin() + frame.Offset,
                      damaged.bytes.begin() + frame.Offset + frame.Bytes);
      ++count;
    }
    ASSERT_GT(count, 0) << start;
    TFileStream source(path, TFileStream::fmOpenRead);
    RedAz3Segment(length, start, source, dir.Path("piece.mp3"));
    EXPECT_EQ(ReadAll(dir.Path("piece.mp3")), expected) << start << "+" << length;
    TMemoryStream memory(damaged.bytes);
    TPlainStream plain(memory);
    TMemoryStream piece;
    RedAz3SegmentToStream(length, start, plain, piece);
    EXPECT_EQ(piece.Bytes(), expected) << start << "+" << length;

    const Decoded decoded = DecodeWithMpg123(dir.Path("piece.mp3"));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.frames, count) << start << "+" << length;
  }
}

// Tags are stepped over whole, as one item each: an ID3v2.4 tag with its footer, an APE tag from
// its header, the footer of one without a header, Lyrics3 tags of both versions (whose lyrics
// hold a frame header here).
TEST(StrayBytes, TagsAreSteppedOverWhole) {
  const Bytes song = ReadAll(DataPath(kSong));
  using Items = std::vector<std::pair<TMp3ItemKind, std::int64_t>>;
  // The items other than frames of the tag in front of the song, or between two copies of it.
  const auto itemsOf = [&](const Bytes& tag, bool inFront) {
    Bytes bytes = inFront ? tag : song;
    bytes.insert(bytes.end(), tag.begin(), inFront ? tag.begin() : tag.end());
    bytes.insert(bytes.end(), song.begin(), song.end());
    TMemoryStream source(bytes);
    Items items;
    std::size_t frames = 0;
    for (const TMp3Item& item : ItemsOf(source)) {
      if (item.Kind == TMp3ItemKind::Frame)
        ++frames;
      else
        items.emplace_back(item.Kind, item.Bytes);
    }
    EXPECT_EQ(frames, inFront ? 403u : 806u);
    return items;
  };
  const auto skip = [](std::size_t bytes) {
    return std::pair{TMp3ItemKind::Skip, static_cast<std::int64_t>(bytes)};
  };
  EXPECT_EQ(itemsOf(Id3v24WithFooter(), true), (Items{{TMp3ItemKind::Id3, 220}}));
  EXPECT_EQ(itemsOf(ApeTag(true), false), (Items{skip(107)}));
  EXPECT_EQ(itemsOf(Lyrics3v2(), false), (Items{skip(Lyrics3v2().size())}));
  EXPECT_EQ(itemsOf(Lyrics3v1(), false), (Items{skip(Lyrics3v1().size())}));
  // The items of a tag without a header are stray bytes, its footer one item.
  const Items footerOnly = itemsOf(ApeTag(false), false);
  ASSERT_GE(footerOnly.size(), 2u);
  EXPECT_EQ(footerOnly.back(), skip(32));
}

// A header of free format among the stray bytes in front is no free-format stream: none of its
// kind follows it. The stream behind them is cut.
TEST(StrayBytes, AFreeFormatHeaderInStrayBytesIsNotRefused) {
  ScratchDir dir;
  Bytes bytes = {0x00, 0xFF, 0xFB, 0x04, 0xC4, 0x17};
  const Bytes song = ReadAll(DataPath(kSong));
  bytes.insert(bytes.end(), song.begin(), song.end());
  TMemoryStream source(bytes);
  EXPECT_NO_THROW(RefuseFreeFormatMp3(source));
  RedAz3Segment(2147483647, 0, source, dir.Path("piece.mp3"));
  EXPECT_EQ(ReadAll(dir.Path("piece.mp3")), song);
}

INSTANTIATE_TEST_SUITE_P(Cases, StrayBytes, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
