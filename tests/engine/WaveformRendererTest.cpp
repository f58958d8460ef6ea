// The waveform chart: the column loop on made-up readings (records, the end of the data, quiet-file
// scaling), the measuring of fixtures against the layer's own readings, the drawn geometry, and the
// readings in chunks on several threads against the plain loop.

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "AudioHandle.h"
#include "AudioLibrary.h"
#include "ChannelTimes.h"
#include "DecodeTestSupport.h"
#include "TScanThread.h"
#include "WaveformRenderer.h"

namespace {

using decodetest::Fixture;
using decodetest::ReadFixture;

std::uint32_t Level(std::uint16_t left, std::uint16_t right) { return left | (std::uint32_t{right} << 16); }

// Straight readings from the start, as the plain loop takes them.
std::vector<TLevelReading> StraightReadings(const std::string& name) {
  decodetest::DecodeStream stream(ReadFixture(name));
  std::vector<TLevelReading> readings;
  while (readings.empty() || readings.back().Active) {
    TLevelReading r;
    r.Level = AudioLib::ChannelGetLevel(stream.handle());
    r.Active = AudioLib::ChannelIsActive(stream.handle()) == AudioLib::kActivePlaying;
    r.Position = AudioLib::ChannelGetPosition(stream.handle(), AudioLib::kPosByte);
    readings.push_back(r);
  }
  return readings;
}

std::uint64_t DecodedLength(const std::string& name) {
  decodetest::DecodeStream stream(ReadFixture(name));
  return AudioLib::ChannelGetLength(stream.handle(), AudioLib::kPosByte);
}

std::vector<std::pair<int, int>> Pairs(const std::vector<TSpeakingPeak>& columns) {
  std::vector<std::pair<int, int>> pairs;
  for (const auto& c : columns) pairs.emplace_back(c.LeftLevel, c.RightLevel);
  return pairs;
}

std::vector<std::string> MpegFixtures() { return testsupport::MpegFixtureNames(); }

// --- The column loop on made-up readings (20 bytes per reading, 40 bytes per column).

TEST(WaveColumnLoopTest, ReadingsBeforeAColumnEndsGoIntoItsRecord) {
  const std::vector<TLevelReading> readings = {
      {Level(100, 7), true, 20},           // column 0
      {Level(50, 900), true, 40},          // column 1: closes column 0's record
      {Level(300, 1), true, 60},           // column 1
      {Level(5, 5), true, 160},            // column 4: a jump of three columns makes one record
      {AudioLib::kLevelError, true, 180},  // the error value reads as 0
      {Level(11000, 12000), false, 0},     // the end: the last record, then the loop ends
      {Level(32768, 32768), true, 400},    // never read
  };
  EXPECT_EQ(Pairs(ColumnsFromReadings(readings, 100, 40)),
            (std::vector<std::pair<int, int>>{{100, 900}, {300, 5}, {11000, 12000}}));
}

TEST(WaveColumnLoopTest, LoopEndsAtTheWidthColumn) {
  std::vector<TLevelReading> readings;
  for (std::uint16_t i = 1; i <= 10; ++i) readings.push_back({Level(11000 + i, 32768), true, i * 20u});
  // Width 3 at 40 bytes per column: the reading that reaches byte 120 makes the last record.
  EXPECT_EQ(Pairs(ColumnsFromReadings(readings, 3, 40)),
            (std::vector<std::pair<int, int>>{{11002, 32768}, {11004, 32768}, {11006, 32768}}));
  // Readings that run out end the loop as the end of the data does.
  EXPECT_EQ(ColumnsFromReadings(readings, 100, 40).size(), 6u);
  EXPECT_EQ(ColumnsFromReadings({}, 100, 40).size(), 1u);
}

TEST(WaveColumnLoopTest, QuietFilesAreScaledToTheirLoudestColumn) {
  struct Case {
    std::uint16_t loudest;
    std::vector<std::uint16_t> levels;  // left levels after the loudest one; right is 0
    std::vector<std::uint16_t> scaled;  // every left level after scaling, the loudest first
  };
  const Case cases[] = {
      {5000, {2500, 1, 0}, {29768, 14884, 6, 0}},
      {10921, {10920}, {29768, 29765}},             // just below the threshold
      {10922, {5000}, {10922, 5000}},               // at the threshold: unscaled
      {32768, {1}, {32768, 1}},                     // full scale stays unsigned
      {16, {1, 3, 8}, {29768, 1860, 5582, 14884}},  // 1860.5 and 5581.5: ties go to even
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loudest);
    std::vector<TLevelReading> readings = {{Level(c.loudest, 0), true, 40}};
    for (std::uint16_t level : c.levels)
      readings.push_back({Level(level, 0), true, readings.back().Position + 40});
    std::vector<std::uint16_t> lefts;
    for (const auto& column : ColumnsFromReadings(readings, 1000, 40)) lefts.push_back(column.LeftLevel);
    lefts.pop_back();  // the record the end of the readings makes
    EXPECT_EQ(lefts, c.scaled);
  }
  // Silence is left at 0.
  const auto silent = ColumnsFromReadings({{0, true, 40}, {0, false, 0}}, 10, 40);
  EXPECT_EQ(Pairs(silent), (std::vector<std::pair<int, int>>{{0, 0}, {0, 0}}));
}

// --- Measuring fixtures.

// With a 20 ms floor every reading is a column of its own, holding that reading's levels.
TEST(WaveColumnsTest, ShortFileGetsTheTwentyMillisecondFloor) {
  for (const char* name :
       {"mpeg1_l3_stereo_44k_noinfo.mp3", "mpeg2_l3_22k_mono.mp3", "levels_left_tone.mp3"}) {
    SCOPED_TRACE(name);
    std::int32_t bytesPerPixel = -5;
    const auto columns = ComputeWaveColumns(Fixture(name), 5000, bytesPerPixel, {1, 0});
    decodetest::DecodeStream stream(ReadFixture(name));
    EXPECT_EQ(bytesPerPixel,
              static_cast<std::int32_t>(AudioLib::ChannelSeconds2Bytes(stream.handle(), 0.02)));
    const auto readings = StraightReadings(name);
    ASSERT_EQ(columns.size(), readings.size());
    for (std::size_t i = 0; i < readings.size(); ++i) {
      EXPECT_EQ(columns[i].LeftLevel, readings[i].Level & 0xFFFF) << i;
      EXPECT_EQ(columns[i].RightLevel, readings[i].Level >> 16) << i;
    }
  }
}

TEST(WaveColumnsTest, BytesPerPixelDividesTheDecodedLength) {
  const std::string name = "mpeg1_l3_mono_44k_10s.mp3";
  const std::uint64_t length = DecodedLength(name);
  for (int width : {1, 7, 100, 250}) {
    SCOPED_TRACE(width);
    std::int32_t bytesPerPixel = 0;
    const auto columns = ComputeWaveColumns(Fixture(name), width, bytesPerPixel, {1, 0});
    EXPECT_EQ(bytesPerPixel, static_cast<std::int32_t>(length / width));
    EXPECT_LE(columns.size(), static_cast<std::size_t>(width));
    EXPECT_GE(columns.size(), static_cast<std::size_t>(width) * 9 / 10);
    for (const auto& c : columns) EXPECT_EQ(c.LeftLevel, c.RightLevel);  // mono
  }
  // One column holds the loudest reading of the whole file.
  std::int32_t bytesPerPixel = 0;
  const auto one = ComputeWaveColumns(Fixture(name), 1, bytesPerPixel, {1, 0});
  std::uint32_t loudest = 0;
  for (const auto& r : StraightReadings(name)) loudest = std::max(loudest, r.Level & 0xFFFF);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].LeftLevel, loudest);
  // A width below 1 measures as 1 rather than dividing by 0.
  for (int width : {0, -3}) {
    std::int32_t narrow = 0;
    EXPECT_EQ(Pairs(ComputeWaveColumns(Fixture(name), width, narrow)), Pairs(one));
    EXPECT_EQ(narrow, bytesPerPixel);
  }
}

// Past 2^31 bytes a column stands for as many bytes as BytesPerPixel holds, not for the low 32
// bits of the quotient (which made one column of a four-hour file 20 ms long).
TEST(WaveColumnsTest, OneColumnOfAFileLongerThanTwoGiB) {
  const std::vector<std::uint8_t> piece = ReadFixture("export_stereo_44k_3s.mp3");
  std::vector<std::uint8_t> book;
  for (int i = 0; i < 4800; ++i) book.insert(book.end(), piece.begin(), piece.end());  // 4 h 2 min
  std::int32_t bytesPerPixel = 0;
  const auto columns = ComputeWaveColumns(std::make_unique<TMemoryStream>(std::move(book)), 1, bytesPerPixel);
  EXPECT_EQ(bytesPerPixel, INT32_MAX);
  ASSERT_EQ(columns.size(), 1u);
  // The tone's peak, as every 20 ms of it reads.
  std::uint16_t loudest = 0;
  for (const auto& r : StraightReadings("export_stereo_44k_3s.mp3"))
    loudest = std::max<std::uint16_t>(loudest, static_cast<std::uint16_t>(r.Level & 0xFFFF));
  EXPECT_EQ(columns[0].LeftLevel, loudest);
}

TEST(WaveColumnsTest, LevelsOfSilenceQuietAndFullScaleFiles) {
  std::int32_t bytesPerPixel = 0;
  const auto silence = ComputeWaveColumns(Fixture("levels_silence.mp3"), 4, bytesPerPixel, {1, 0});
  ASSERT_FALSE(silence.empty());
  for (const auto& c : silence) EXPECT_EQ(c.LeftLevel + c.RightLevel, 0);

  const auto quiet = ComputeWaveColumns(Fixture("waveform_quiet_tone.mp3"), 20, bytesPerPixel, {1, 0});
  std::uint16_t loudest = 0;
  for (const auto& c : quiet) loudest = std::max({loudest, c.LeftLevel, c.RightLevel});
  EXPECT_EQ(loudest, 29768);

  const auto full = ComputeWaveColumns(Fixture("levels_square_fullscale.mp3"), 3, bytesPerPixel, {1, 0});
  std::uint16_t fullest = 0;
  for (const auto& c : full) fullest = std::max({fullest, c.LeftLevel, c.RightLevel});
  EXPECT_EQ(fullest, 32768);
}

TEST(WaveColumnsTest, UndecodableInputGivesOneEmptyRecord) {
  for (std::size_t size : {std::size_t{0}, std::size_t{3000}}) {
    std::int32_t bytesPerPixel = 77;
    const auto columns = ComputeWaveColumns(
        std::make_unique<TMemoryStream>(std::vector<std::uint8_t>(size, 0x20)), 100, bytesPerPixel);
    EXPECT_EQ(bytesPerPixel, 0);
    EXPECT_EQ(Pairs(columns), (std::vector<std::pair<int, int>>{{0, 0}}));
  }
  std::int32_t bytesPerPixel = 77;
  EXPECT_EQ(Pairs(ComputeWaveColumns(nullptr, 100, bytesPerPixel)),
            (std::vector<std::pair<int, int>>{{0, 0}}));
  EXPECT_EQ(bytesPerPixel, 0);
}

// --- Drawing.

// Every pixel of the chart follows from the columns: lime rows mid down to mid - h + 1 for the
// left level and mid + 2 to mid + 1 + h for the right, all else black.
void ExpectChart(const QImage& chart, const std::vector<TSpeakingPeak>& columns) {
  const int mid = chart.height() / 2;
  int wrong = 0;
  for (int x = 0; x < chart.width(); ++x) {
    const int up =
        x < static_cast<int>(columns.size()) ? static_cast<int>(columns[x].LeftLevel * mid / 32768.0) : 0;
    const int down =
        x < static_cast<int>(columns.size()) ? static_cast<int>(columns[x].RightLevel * mid / 32768.0) : 0;
    for (int y = 0; y < chart.height(); ++y) {
      const bool lime = (y <= mid && y > mid - up) || (y >= mid + 2 && y < mid + 2 + down);
      const QRgb expected = lime ? qRgb(0, 255, 0) : qRgb(0, 0, 0);
      if (chart.pixel(x, y) != expected && wrong++ < 5) ADD_FAILURE() << "pixel " << x << "," << y;
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(WaveDrawTest, FullScaleStrokesReachTheEdgesInTheirOwnDirection) {
  std::int32_t bytesPerPixel = 0;
  const auto columns = ComputeWaveColumns(Fixture("levels_square_fullscale.mp3"), 6, bytesPerPixel);
  const auto full = std::find_if(columns.begin(), columns.end(), [](const TSpeakingPeak& c) {
    return c.LeftLevel == 32768 && c.RightLevel == 32768;
  });
  ASSERT_NE(full, columns.end());
  const int x = static_cast<int>(full - columns.begin());
  for (QImage::Format format :
       {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888}) {
    SCOPED_TRACE(format);
    QImage chart(8, 121, format);
    chart.fill(Qt::white);
    std::int32_t drawnBytesPerPixel = 0;
    DrawWaveform(Fixture("levels_square_fullscale.mp3"), 6, drawnBytesPerPixel, chart);
    EXPECT_EQ(drawnBytesPerPixel, bytesPerPixel);
    ExpectChart(chart, columns);
    // Rows 60 to 1 up and 62 to 120 down; row 0 and the middle line 61 stay black.
    EXPECT_EQ(chart.pixel(x, 0), qRgb(0, 0, 0));
    EXPECT_EQ(chart.pixel(x, 1), qRgb(0, 255, 0));
    EXPECT_EQ(chart.pixel(x, 60), qRgb(0, 255, 0));
    EXPECT_EQ(chart.pixel(x, 61), qRgb(0, 0, 0));
    EXPECT_EQ(chart.pixel(x, 62), qRgb(0, 255, 0));
    EXPECT_EQ(chart.pixel(x, 120), qRgb(0, 255, 0));
    EXPECT_EQ(chart.pixel(7, 30), qRgb(0, 0, 0));  // past the columns
  }
}

TEST(WaveDrawTest, ChartsOfFixturesFollowTheirColumns) {
  struct Case {
    const char* file;
    int width, height;
  };
  for (const Case& c : {Case{"mpeg1_l3_mono_44k_10s.mp3", 300, 121}, Case{"levels_left_tone.mp3", 40, 50},
                        Case{"waveform_quiet_tone.mp3", 1, 7}, Case{"levels_silence.mp3", 30, 121},
                        Case{"mpeg1_l3_stereo_44k_info.mp3", 900, 2}}) {
    SCOPED_TRACE(c.file);
    std::int32_t bytesPerPixel = 0;
    const auto columns = ComputeWaveColumns(Fixture(c.file), c.width, bytesPerPixel);
    QImage chart(c.width, c.height, QImage::Format_RGB32);
    DrawWaveform(Fixture(c.file), c.width, bytesPerPixel, chart);
    ExpectChart(chart, columns);
  }
}

// Over the caller's channel, with a twin: every pixel of both written whatever they held, in one
// pass (a chart of a million pixels or more in bands on several threads), and the same columns and
// bytes per pixel as the drawing over a stream of its own; the channel and the bytes stay the
// caller's. A twin of another size gets a copy.
TEST(WaveDrawTest, AChartOverAGivenChannelAndItsTwin) {
  struct Case {
    const char* file;
    int width, height;
  };
  for (const Case& c :
       {Case{"mpeg1_l3_mono_44k_10s.mp3", 300, 121}, Case{"levels_square_fullscale.mp3", 8, 121},
        Case{"waveform_quiet_tone.mp3", 5, 1}, Case{"levels_left_tone.mp3", 40, 4},
        Case{"mpeg1_l3_stereo_44k_info.mp3", 9000, 121}, Case{"levels_silence.mp3", 30, 3}}) {
    SCOPED_TRACE(c.file);
    std::int32_t expectedBytesPerPixel = 0;
    const auto columns = ComputeWaveColumns(Fixture(c.file), c.width, expectedBytesPerPixel);
    const TMemoryStream data(ReadFixture(c.file));
    const TAudioHandle channel(AudioLib::StreamCreateFile(true, data.Bytes().data(), 0, data.Bytes().size(),
                                                          AudioLib::kStreamDecode));
    ASSERT_TRUE(channel);
    QImage chart(c.width, c.height, QImage::Format_RGB32);
    QImage twin(c.width, c.height, QImage::Format_RGB32);
    chart.fill(Qt::white);
    twin.fill(Qt::red);
    std::int32_t bytesPerPixel = 0;
    DrawWaveform(channel.Get(), data, c.width, bytesPerPixel, chart, &twin);
    EXPECT_EQ(bytesPerPixel, expectedBytesPerPixel);
    ExpectChart(chart, columns);
    EXPECT_EQ(twin, chart);
    EXPECT_EQ(data.Bytes(), ReadFixture(c.file));
    EXPECT_GT(AudioLib::ChannelGetPosition(channel.Get(), AudioLib::kPosByte), 0u);  // read, not freed
  }
  const TMemoryStream data(ReadFixture("levels_left_tone.mp3"));
  const TAudioHandle channel(
      AudioLib::StreamCreateFile(true, data.Bytes().data(), 0, data.Bytes().size(), AudioLib::kStreamDecode));
  QImage chart(40, 50, QImage::Format_RGB32);
  QImage twin(3, 3, QImage::Format_RGB32);
  std::int32_t bytesPerPixel = 0;
  DrawWaveform(channel.Get(), data, 40, bytesPerPixel, chart, &twin);
  EXPECT_EQ(twin, chart);
}

TEST(WaveDrawTest, UndecodableInputLeavesTheChartBlack) {
  QImage chart(50, 121, QImage::Format_RGB32);
  chart.fill(Qt::white);
  std::int32_t bytesPerPixel = 9;
  DrawWaveform(std::make_unique<TMemoryStream>(std::vector<std::uint8_t>(500, 0xFF)), 50, bytesPerPixel,
               chart);
  EXPECT_EQ(bytesPerPixel, 0);
  ExpectChart(chart, {});
}

// --- Readings in chunks on several threads.

// Equal chunks, then chunks that shrink toward the end (small smallest sizes, so that the short
// fixtures take many of them), then the default.
const TWaveReadLayout kLayouts[] = {{2, 1},  {3, 2},    {4, 5},    {8, 3},    {2, 7},
                                    {5, 64}, {2, 0, 1}, {3, 0, 4}, {7, 0, 9}, {0, 0}};

TEST(WaveChunkTest, ChunkedReadingsAreTheStraightReadings) {
  int chunked = 0;
  for (const std::string& name : MpegFixtures()) {
    const auto straight = StraightReadings(name);
    for (const TWaveReadLayout& layout : kLayouts) {
      SCOPED_TRACE(name + " threads " + std::to_string(layout.Threads) + " chunk " +
                   std::to_string(layout.ChunkReadings) + " smallest " +
                   std::to_string(layout.MinChunkReadings));
      const auto stream = Fixture(name);
      const auto readings = ReadLevelsInChunks(*stream, layout);
      if (!readings) continue;  // the file is too short for the layout, or decodes badly
      ++chunked;
      ASSERT_EQ(readings->size(), straight.size());
      for (std::size_t i = 0; i < straight.size(); ++i) {
        EXPECT_EQ((*readings)[i].Level, straight[i].Level) << i;
        EXPECT_EQ((*readings)[i].Active, straight[i].Active) << i;
        EXPECT_EQ((*readings)[i].Position, straight[i].Position) << i;
      }
    }
  }
  EXPECT_GT(chunked, 60);  // the clean fixtures do take the chunked path
}

// Files long enough for many chunks are always read in chunks: one that went wrong sends the file
// to the plain loop, whose columns are the same, so only this shows it. One-reading chunks on
// several threads make them interleave, so that most chunks start with a seek.
TEST(WaveChunkTest, LongFilesAreReadInChunksWithTheirSeeks) {
  for (const char* name : {"window_tones_80s.mp3", "speech_long_pauses.mp3", "mpeg1_l3_mono_44k_10s.mp3"}) {
    const auto straight = StraightReadings(name);
    for (const TWaveReadLayout& layout :
         {TWaveReadLayout{2, 1}, TWaveReadLayout{4, 3}, TWaveReadLayout{8, 0, 1}}) {
      SCOPED_TRACE(std::string(name) + " threads " + std::to_string(layout.Threads) + " chunk " +
                   std::to_string(layout.ChunkReadings));
      const auto readings = ReadLevelsInChunks(*Fixture(name), layout);
      ASSERT_TRUE(readings.has_value());
      ASSERT_EQ(readings->size(), straight.size());
      int wrong = 0;
      for (std::size_t i = 0; i < straight.size(); ++i)
        if (((*readings)[i].Level != straight[i].Level || (*readings)[i].Position != straight[i].Position) &&
            wrong++ < 5)
          ADD_FAILURE() << "reading " << i;
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST(WaveChunkTest, ColumnsAreTheSameForEveryLayout) {
  for (const std::string& name : MpegFixtures()) {
    for (int width : {1, 3, 10, 97, 5000}) {
      std::int32_t plainBytesPerPixel = 0;
      const auto plain = Pairs(ComputeWaveColumns(Fixture(name), width, plainBytesPerPixel, {1, 0}));
      for (const TWaveReadLayout& layout : kLayouts) {
        SCOPED_TRACE(name + " width " + std::to_string(width) + " threads " + std::to_string(layout.Threads) +
                     " chunk " + std::to_string(layout.ChunkReadings) + " smallest " +
                     std::to_string(layout.MinChunkReadings));
        std::int32_t bytesPerPixel = 0;
        EXPECT_EQ(Pairs(ComputeWaveColumns(Fixture(name), width, bytesPerPixel, layout)), plain);
        EXPECT_EQ(bytesPerPixel, plainBytesPerPixel);
      }
    }
  }
}

// Progress comes to the whole of what the columns cover and leaves the columns as they are; a stop
// asked for before the measuring ends it with EWaveStopped, on the plain loop and on threads.
TEST(WaveProgressTest, ProgressCountsAndAStopEnds) {
  const char* name = "window_tones_80s.mp3";
  for (const TWaveReadLayout& layout : {TWaveReadLayout{1, 0}, TWaveReadLayout{4, 0, 1}}) {
    SCOPED_TRACE("threads " + std::to_string(layout.Threads));
    std::int32_t plainBytesPerPixel = 0;
    const auto plain = Pairs(ComputeWaveColumns(Fixture(name), 4000, plainBytesPerPixel, layout));
    TWaveProgress progress;
    std::int32_t bytesPerPixel = 0;
    EXPECT_EQ(Pairs(ComputeWaveColumns(Fixture(name), 4000, bytesPerPixel, layout, &progress)), plain);
    EXPECT_EQ(progress.TotalBytes.load(),
              std::min<std::uint64_t>(DecodedLength(name), 4000ull * bytesPerPixel));
    EXPECT_EQ(progress.DoneBytes.load(), progress.TotalBytes.load());

    TWaveProgress stopped;
    stopped.Stop.store(true);
    EXPECT_THROW(ComputeWaveColumns(Fixture(name), 4000, bytesPerPixel, layout, &stopped), EWaveStopped);
  }
}

// --- One decode for the chart and the scan.

// A chart drawn over the bytes of a waiting scan's offer hands it every reading: its columns are
// those of a chart alone, and the scan's onsets from the handed readings are those of its own
// decode, item for item, on every fixture, for every width and layout.
TEST(WaveOfferTest, TheChartsReadingsScanAsTheScansOwn) {
  for (const std::string& name : MpegFixtures()) {
    const std::vector<std::uint8_t> bytes = ReadFixture(name);
    const TMemoryStream scanCopy(bytes);
    const TAudioHandle channel(CreateScanChannel(scanCopy));
    const AudioLib::Handle h = channel.Get();
    const std::int32_t lengthMs = AudioLib::ChannelLengthMs(h);
    const std::uint32_t stepBytes = AudioLib::ChannelStepBytes(h);
    const std::vector<TPauseOnset> alone = MeasurePauseOnsets(h, lengthMs, stepBytes, nullptr, {1});
    for (int width : {1, 97, 5000}) {
      for (const TWaveReadLayout& layout :
           {TWaveReadLayout{1, 0}, TWaveReadLayout{2, 1}, TWaveReadLayout{3, 0, 4}, TWaveReadLayout{0, 0}}) {
        SCOPED_TRACE(name + " width " + std::to_string(width) + " threads " + std::to_string(layout.Threads));
        std::int32_t plainBytesPerPixel = 0;
        const auto plain = Pairs(ComputeWaveColumns(Fixture(name), width, plainBytesPerPixel, layout));
        TLevelOffer offer(scanCopy.Bytes().data(), scanCopy.Bytes().size());
        std::int32_t bytesPerPixel = 0;
        EXPECT_EQ(Pairs(ComputeWaveColumns(Fixture(name), width, bytesPerPixel, layout)), plain);
        EXPECT_EQ(bytesPerPixel, plainBytesPerPixel);
        const auto readings = offer.Wait(std::chrono::milliseconds(0));
        ASSERT_TRUE(readings.has_value());
        EXPECT_FALSE(readings->back().Active);
        EXPECT_EQ(MeasurePauseOnsets(*readings, h, lengthMs, stepBytes), alone);
      }
    }
  }
}

// An offer is taken only by a chart of equal bytes, once; one that no chart takes in its time,
// or whose waiting is stopped, gives nothing, and a chart that finds no offer draws as ever.
TEST(WaveOfferTest, OnlyAChartOfTheSameBytesTakesTheOfferOnce) {
  const std::vector<std::uint8_t> speech = ReadFixture("speech_long_pauses.mp3");
  const std::vector<std::uint8_t> tone = ReadFixture("levels_left_tone.mp3");
  std::int32_t bytesPerPixel = 0;
  {
    TLevelOffer offer(speech.data(), speech.size());
    ComputeWaveColumns(Fixture("levels_left_tone.mp3"), 50, bytesPerPixel);
    EXPECT_FALSE(offer.Wait(std::chrono::milliseconds(20)).has_value());
    ComputeWaveColumns(Fixture("speech_long_pauses.mp3"), 50, bytesPerPixel);  // withdrawn by now
  }
  {
    TLevelOffer first(tone.data(), tone.size());
    TLevelOffer second(tone.data(), tone.size());
    ComputeWaveColumns(Fixture("levels_left_tone.mp3"), 50, bytesPerPixel);
    EXPECT_TRUE(first.Wait(std::chrono::milliseconds(0)).has_value());
    EXPECT_FALSE(second.Wait(std::chrono::milliseconds(0)).has_value());
  }
  {
    TLevelOffer offer(tone.data(), tone.size());
    const std::atomic<bool> stop{true};
    EXPECT_FALSE(offer.Wait(std::chrono::seconds(10), &stop).has_value());
  }
}

}  // namespace
