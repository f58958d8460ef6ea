// ReadFrame and the walk over synthetic streams: frame headers, info frames at their places,
// short frames, reserved values, stray bytes and tags that point past the end.

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "TMemoryStream.h"
#include "TMp3FrameHeader.h"
#include "UnitMp3DataUtil.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A frame of the header's length: the header, then Filler bytes, with Tag written at TagAt.
Bytes MakeFrame(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, const char* tag = nullptr, int tagAt = 0) {
  const std::uint8_t h[4] = {0xFF, b1, b2, b3};
  TMp3FrameHeader header;
  if (!TMp3FrameHeader::Decode(h, header)) throw std::logic_error("not a frame header");
  Bytes frame(static_cast<std::size_t>(header.LengthBytes), 0x11);
  std::memcpy(frame.data(), h, 4);
  if (tag != nullptr) std::memcpy(frame.data() + tagAt, tag, 4);
  return frame;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<TMp3Item> Walk(const Bytes& bytes) {
  TMemoryStream s(bytes);
  std::vector<TMp3Item> items;
  WalkMp3Items(s, [&](const TMp3Item& item) { items.push_back(item); });
  return items;
}

struct HeaderCase {
  std::uint8_t b1, b2, b3;
  double version;
  int layer, kbps, hz, samples;
  std::int64_t length;
  int infoAt;
};

class FrameHeaderTable : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(FrameHeaderTable, DecodesTheStandardsTables) {
  const HeaderCase& c = GetParam();
  const std::uint8_t b[4] = {0xFF, c.b1, c.b2, c.b3};
  TMp3FrameHeader h;
  ASSERT_TRUE(TMp3FrameHeader::Decode(b, h));
  EXPECT_EQ(h.Version, c.version);
  EXPECT_EQ(h.Layer, c.layer);
  EXPECT_EQ(h.BitrateKbps, c.kbps);
  EXPECT_EQ(h.SampleRateHz, c.hz);
  EXPECT_EQ(h.Samples, c.samples);
  EXPECT_EQ(h.LengthBytes, c.length);
  EXPECT_EQ(h.InfoTagOffset(), c.infoAt);
  EXPECT_DOUBLE_EQ(h.DurationMs(), c.samples * 1000.0 / c.hz);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, FrameHeaderTable,
    ::testing::Values(HeaderCase{0xFB, 0x90, 0x44, 1, 3, 128, 44100, 1152, 417, 36},  // trunc(417.96)
                      HeaderCase{0xFB, 0x92, 0x44, 1, 3, 128, 44100, 1152, 418, 36},  // padding bit
                      HeaderCase{0xFB, 0x94, 0xC4, 1, 3, 128, 48000, 1152, 384, 21},  // mono
                      HeaderCase{0xFA, 0xE8, 0x00, 1, 3, 320, 32000, 1152, 1440,
                                 36},                                               // protected, top bitrate
                      HeaderCase{0xF3, 0x90, 0x44, 2, 3, 80, 22050, 576, 261, 21},  // MPEG 2: index 9 is 80
                      HeaderCase{0xF3, 0x18, 0xC4, 2, 3, 8, 16000, 576, 36, 13},    // 8 kbit/s: 36 bytes
                      HeaderCase{0xE3, 0x18, 0xC4, 2.5, 3, 8, 8000, 576, 72, 13},   // MPEG 2.5
                      HeaderCase{0xE3, 0xE4, 0x44, 2.5, 3, 160, 12000, 576, 960, 21},
                      HeaderCase{0xFD, 0xA0, 0x04, 1, 2, 192, 44100, 1152, 626, 36},  // Layer II
                      HeaderCase{0xF5, 0x90, 0xC4, 2, 2, 80, 22050, 1152, 522, 13},
                      HeaderCase{0xFF, 0x14, 0x04, 1, 1, 32, 48000, 384, 32, 36},  // Layer I: 8 slots
                      HeaderCase{0xFF, 0x40, 0x04, 1, 1, 128, 44100, 384, 136, 36},
                      HeaderCase{0xFF, 0x42, 0x04, 1, 1, 128, 44100, 384, 140, 36},  // padding is one slot
                      HeaderCase{0xF7, 0xE8, 0xC4, 2, 1, 256, 16000, 384, 768, 13}));

// Values without a row in the tables, or without all eleven sync bits: no frame, stray bytes up
// to the next sync, where the frames behind them are found.
class ReservedHeader : public ::testing::TestWithParam<std::array<std::uint8_t, 4>> {};

TEST_P(ReservedHeader, IsStrayBytesUpToTheNextSync) {
  const auto h = GetParam();
  const Bytes frame = MakeFrame(0xFB, 0x90, 0x44);
  TMemoryStream source(Concat({Bytes(h.begin(), h.end()), frame, frame}));
  TMemoryStream dest;
  EXPECT_EQ(ReadFrame(source, dest, true), 0.0);
  EXPECT_EQ(source.Position(), 4);
  EXPECT_EQ(dest.Size(), 0);
  EXPECT_GT(ReadFrame(source, dest, true), 0.0);
  EXPECT_EQ(dest.Bytes(), frame);
}

using Header4 = std::array<std::uint8_t, 4>;
INSTANTIATE_TEST_SUITE_P(Values, ReservedHeader,
                         ::testing::Values(Header4{0xFF, 0xEB, 0x90, 0x44},    // version 1
                                           Header4{0xFF, 0xF9, 0x90, 0x44},    // layer 0
                                           Header4{0xFF, 0xFB, 0x00, 0x44},    // free format
                                           Header4{0xFF, 0xFB, 0xF0, 0x44},    // bitrate index 15
                                           Header4{0xFF, 0xFB, 0x9C, 0x44},    // sample-rate index 3
                                           Header4{0xFF, 0x1B, 0x90, 0x44},    // three sync bits clear
                                           Header4{0xFE, 0xFB, 0x90, 0x44}));  // no 0xFF first

struct InfoCase {
  const char* name;
  std::uint8_t b1, b2, b3;
  const char* tag;
  int at;
  bool info;
};

class InfoFrame : public ::testing::TestWithParam<InfoCase> {};

TEST_P(InfoFrame, IsSkippedOnlyWithItsTagAtItsPlace) {
  const InfoCase& c = GetParam();
  const Bytes first = MakeFrame(c.b1, c.b2, c.b3, c.tag, c.at);
  const Bytes second = MakeFrame(c.b1, c.b2, c.b3);
  const Bytes bytes = Concat({first, second, second});
  TMemoryStream source(bytes);
  TMemoryStream dest;
  const double d = ReadFrame(source, dest, true);
  EXPECT_EQ(source.Position(), static_cast<std::int64_t>(first.size()));
  if (c.info) {
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(dest.Size(), 0);
  } else {
    EXPECT_GT(d, 0.0);
    EXPECT_EQ(dest.Bytes(), first);
  }
}

INSTANTIATE_TEST_SUITE_P(Places, InfoFrame,
                         ::testing::Values(InfoCase{"Mpeg1StereoXing36", 0xFB, 0x90, 0x44, "Xing", 36, true},
                                           InfoCase{"Mpeg1StereoInfo36", 0xFB, 0x90, 0x44, "Info", 36, true},
                                           InfoCase{"Mpeg1StereoVbri36", 0xFB, 0x90, 0x44, "VBRI", 36, true},
                                           InfoCase{"Mpeg1StereoXing21", 0xFB, 0x90, 0x44, "Xing", 21, false},
                                           InfoCase{"Mpeg1MonoXing21", 0xFB, 0x90, 0xC4, "Xing", 21, true},
                                           InfoCase{"Mpeg1MonoXing36", 0xFB, 0x90, 0xC4, "Xing", 36, false},
                                           InfoCase{"Mpeg2StereoInfo21", 0xF3, 0x90, 0x44, "Info", 21, true},
                                           InfoCase{"Mpeg2MonoInfo13", 0xF3, 0x90, 0xC4, "Info", 13, true},
                                           InfoCase{"Mpeg2MonoVbri36", 0xF3, 0x90, 0xC4, "VBRI", 36, true},
                                           InfoCase{"Mpeg25MonoXing13", 0xE3, 0x18, 0xC4, "Xing", 13, true},
                                           InfoCase{"Mpeg2MonoXing36", 0xF3, 0x90, 0xC4, "Xing", 36, false},
                                           InfoCase{"LowerCase", 0xFB, 0x90, 0x44, "xing", 36, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadFrame, ShortFramesAndTheLastFrameAreCopiedWholeAndUnshifted) {
  // 36-byte frames (MPEG 2 Layer III, 8 kbit/s, 16000 Hz, stereo): VBRI's place lies behind the
  // frame, and the file ends right after the last one.
  Bytes frames;
  for (std::uint8_t i = 0; i < 5; ++i) {
    Bytes f = MakeFrame(0xF3, 0x18, 0x04);
    f[10] = i;
    frames.insert(frames.end(), f.begin(), f.end());
  }
  TMemoryStream source(frames);
  TMemoryStream dest;
  RedAz3SegmentToStream(100000, 0, source, dest);
  EXPECT_EQ(dest.Bytes(), frames);

  // A tag name that spills into the next item is not this frame's tag.
  const Bytes frame = MakeFrame(0xF3, 0x18, 0x04);
  Bytes spill = Concat({frame, frame, frame});
  std::memcpy(spill.data() + 72, "VBRI", 4);  // where the third frame's header was
  const auto items = Walk(spill);
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(items[1].Kind, TMp3ItemKind::Frame);
  EXPECT_EQ(items[1].Bytes, 36);
  TMemoryStream spillSource(spill);
  TMemoryStream spillDest;
  RedAz3SegmentToStream(100000, 0, spillSource, spillDest);
  EXPECT_EQ(spillDest.Bytes(), Bytes(spill.begin(), spill.begin() + 72));
}

// A frame that the end of the data cuts short is no frame, as for a decoder: behind a frame its
// bytes are stepped over as one item, without time, and nothing of it is copied; a header that
// follows no frame is not even taken for one.
TEST(ReadFrame, FrameCutShortByTheEnd) {
  const Bytes frame = MakeFrame(0xFB, 0x90, 0x44);
  for (const std::size_t keep : {std::size_t{30}, frame.size() - 1}) {  // 30: short of the info tag's place
    const Bytes cut(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(keep));
    const auto items = Walk(Concat({frame, cut}));
    ASSERT_EQ(items.size(), 2u) << keep;
    EXPECT_EQ(items[1].Kind, TMp3ItemKind::Skip) << keep;
    EXPECT_EQ(items[1].Bytes, static_cast<std::int64_t>(keep));
    EXPECT_EQ(items[1].DurationMs, 0.0);
    TMemoryStream source(Concat({frame, cut}));
    TMemoryStream dest;
    RedAz3SegmentToStream(100000, 0, source, dest);
    EXPECT_EQ(dest.Bytes(), frame) << keep;

    TMemoryStream alone(cut);
    EXPECT_EQ(ReadFrame(alone, dest, true), 0.0) << keep;
    EXPECT_EQ(dest.Bytes(), frame) << keep;
  }
}

TEST(ReadFrame, Id3v2TagIsSteppedOverWhole) {
  Bytes tag = {'I', 'D', '3', 3, 0, 0, 0x00, 0x00, 0x20, 0x00};  // 4096 after the header
  tag.resize(10 + 4096, 0xFF);                                   // a body of sync-like bytes
  const Bytes frame = MakeFrame(0xFB, 0x90, 0x44);
  TMemoryStream source(Concat({tag, frame}));
  TMemoryStream dest;
  EXPECT_EQ(ReadFrame(source, dest, true), 0.0);
  EXPECT_EQ(source.Position(), 4106);
  EXPECT_EQ(dest.Size(), 0);
  EXPECT_GT(ReadFrame(source, dest, true), 0.0);
  EXPECT_EQ(dest.Bytes(), frame);
}

TEST(ReadFrame, Id3v2SizePastTheEndGivesAnEmptyPiece) {
  Bytes bytes = {'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
  const Bytes frame = MakeFrame(0xFB, 0x90, 0x44);
  bytes.insert(bytes.end(), frame.begin(), frame.end());
  TMemoryStream source(bytes);
  TMemoryStream dest;
  RedAz3SegmentToStream(100000, 0, source, dest);
  EXPECT_EQ(source.Position(), 10 + 0x0FFFFFFF);
  EXPECT_EQ(dest.Size(), 0);
}

TEST(ReadFrame, FewerThanFourBytesAreNoItem) {
  TMemoryStream source(Bytes{0xFF, 0xFB, 0x90});
  TMemoryStream dest;
  EXPECT_EQ(ReadFrame(source, dest, true), 0.0);
  EXPECT_EQ(source.Position(), 3);
}

TEST(WalkMp3Items, ReportsEveryItemOnTheTimeLine) {
  const Bytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 6, 1, 2, 3, 4, 5, 6};
  const Bytes info = MakeFrame(0xFB, 0x90, 0x44, "Info", 36);
  const Bytes a = MakeFrame(0xFB, 0x90, 0x44);
  const Bytes b = MakeFrame(0xFB, 0x92, 0x44);
  const Bytes junk = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto items = Walk(Concat({tag, info, a, junk, b, a}));
  const double frameMs = 1152 * 1000.0 / 44100;
  ASSERT_EQ(items.size(), 6u);
  const std::vector<std::pair<TMp3ItemKind, std::int64_t>> expected = {
      {TMp3ItemKind::Id3, 16}, {TMp3ItemKind::Info, 417},  {TMp3ItemKind::Frame, 417},
      {TMp3ItemKind::Skip, 8}, {TMp3ItemKind::Frame, 418}, {TMp3ItemKind::Frame, 417}};
  std::int64_t offset = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].Kind, expected[i].first) << i;
    EXPECT_EQ(items[i].Bytes, expected[i].second) << i;
    EXPECT_EQ(items[i].Offset, offset) << i;
    offset += items[i].Bytes;
  }
  EXPECT_EQ(items[2].StartMs, 0.0);
  EXPECT_DOUBLE_EQ(items[4].StartMs, frameMs);
  EXPECT_DOUBLE_EQ(items[5].StartMs, 2 * frameMs);
  EXPECT_DOUBLE_EQ(items[5].DurationMs, frameMs);
  EXPECT_EQ(items[1].DurationMs, 0.0);
}

TEST(WalkMp3Items, NoFrameAtAllIsSteppedOverAsStrayBytes) {
  const auto items = Walk(Bytes(1001, 0x00));
  std::int64_t offset = 0;
  for (const auto& item : items) {
    EXPECT_EQ(item.Kind, TMp3ItemKind::Skip);
    EXPECT_EQ(item.Offset, offset);
    offset += item.Bytes;
  }
  EXPECT_GE(offset, 1001 - 4);  // the last four bytes never start an item
  EXPECT_LE(items.size(), 1001u / 40 + 1);
}

}  // namespace
