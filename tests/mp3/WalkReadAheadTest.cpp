// The walker on a file read ahead: a source cut short after opening, and the look into the
// buffer giving the same walk as plain reads.

#include <gtest/gtest.h>

#include <filesystem>

#include "Mp3TestUtil.h"
#include "TFileStream.h"
#include "TMemoryStream.h"
#include "UnitMp3DataUtil.h"

using namespace mp3test;

namespace {

TEST(RedAz3Segment, SourceCutShortAfterOpeningIsAReadError) {
  ScratchDir dir;
  const auto bytes = ReadAll(DataPath("mpeg1_l3_stereo_44k_noinfo.mp3"));
  WriteAll(dir.Path("src.mp3"), bytes);
  TFileStream source(dir.Path("src.mp3"), TFileStream::fmOpenRead, 4096, 3);
  std::filesystem::resize_file(dir.Path("src.mp3"), bytes.size() / 2 + 100);
  EXPECT_THROW(RedAz3Segment(2147483647, 0, source, dir.Path("piece.mp3")), EReadError);
  EXPECT_FALSE(std::filesystem::exists(dir.Path("piece.mp3")));
}

std::vector<std::string> Items(TStream& Source) {
  std::vector<std::string> items;
  WalkMp3Items(Source, [&](const TMp3Item& item) {
    items.push_back(std::to_string(item.Offset) + Mp3ItemKindName(item.Kind) + std::to_string(item.Bytes) +
                    "/" + std::to_string(item.DurationMs) + "@" + std::to_string(item.StartMs));
  });
  return items;
}

TEST(ReadFrame, LookingIntoTheBufferWalksAsReadingDoes) {
  std::vector<std::vector<std::uint8_t>> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(DataPath(""))) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".mp3" || ext == ".mp2" || ext == ".mp1") inputs.push_back(ReadAll(entry.path().string()));
  }
  ASSERT_GE(inputs.size(), 10u);
  // Frames and tags whose ends and probes fall on the file's end and on block ends.
  std::vector<std::uint8_t> mixed = inputs.front();
  for (const std::size_t cut : {4096u, 4100u, 4135u, 8190u}) {
    inputs.emplace_back(mixed.begin(), mixed.begin() + std::min(cut, mixed.size()));
  }
  ScratchDir dir;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    WriteAll(dir.Path("f"), inputs[i]);
    TMemoryStream plainSource(inputs[i]);
    TPlainStream plain(plainSource);
    TFileStream file(dir.Path("f"), TFileStream::fmOpenRead, 4096, 2);
    EXPECT_EQ(Items(plain), Items(file)) << i;

    for (const std::int32_t start : {0, 500, 5000}) {
      TMemoryStream a, b;
      plain.SetPosition(0);
      TFileStream again(dir.Path("f"), TFileStream::fmOpenRead, 4096, 2);
      bool shortA = false, shortB = false;
      try {
        RedAz3SegmentToStream(3000, start, plain, a);
      } catch (const EReadError&) {
        shortA = true;
      }
      try {
        RedAz3SegmentToStream(3000, start, again, b);
      } catch (const EReadError&) {
        shortB = true;
      }
      EXPECT_EQ(shortA, shortB) << i;
      EXPECT_EQ(a.Bytes(), b.Bytes()) << i << " start " << start;
    }
  }
}

}  // namespace
