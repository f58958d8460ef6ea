// A decoding stream over a file read in pieces must give what the stream over the same bytes in
// memory gives: format, length, every sample, and the samples after seeks, also on its duplicate
// and within a range of a larger file. A file that cannot be read gives no handle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "AudioHandle.h"
#include "AudioLibrary.h"
#include "DecodeTestSupport.h"

namespace {

using decodetest::DataPath;
using decodetest::DecodeAll;
using decodetest::DecodeStream;
using decodetest::ReadFixture;

AudioLib::Handle OpenFile(const std::string& path, std::uint64_t offset = 0, std::uint64_t length = 0) {
  return AudioLib::StreamCreateFile(false, path.c_str(), offset, length, AudioLib::kStreamDecode);
}

// After each seek, a stretch read from channel must be the straight decode's from there on.
void ExpectSeeksMatch(AudioLib::Handle channel, const std::vector<std::int16_t>& pcm,
                      std::uint64_t frameBytes, const char* what) {
  const std::uint64_t length = pcm.size() * 2;
  std::vector<std::int16_t> got(1 << 15);
  for (const std::uint64_t part : {5u, 1u, 9u, 0u, 3u, 7u}) {
    const std::uint64_t pos = (length / frameBytes * part / 10 + 37) * frameBytes;
    if (pos >= length) continue;
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(got.size() * 2, length - pos));
    ASSERT_TRUE(AudioLib::ChannelSetPosition(channel, pos, AudioLib::kPosByte)) << what << " " << pos;
    ASSERT_EQ(AudioLib::ChannelGetData(channel, got.data(), want), want) << what << " " << pos;
    EXPECT_TRUE(
        std::equal(got.begin(), got.begin() + want / 2, pcm.begin() + static_cast<std::ptrdiff_t>(pos / 2)))
        << what << " after a seek to byte " << pos;
  }
}

TEST(FileStreamTest, GivesTheSamplesOfTheMemoryStream) {
  for (const std::string& name : testsupport::MpegFixtureNames()) {
    SCOPED_TRACE(name);
    DecodeStream memory(ReadFixture(name));
    TAudioHandle file(OpenFile(DataPath(name)));
    ASSERT_EQ(file.Get() != 0, memory.handle() != 0);
    if (memory.handle() == 0) continue;

    AudioLib::ChannelInfo expected;
    AudioLib::ChannelInfo info;
    ASSERT_TRUE(AudioLib::ChannelGetInfo(memory.handle(), &expected));
    ASSERT_TRUE(AudioLib::ChannelGetInfo(file.Get(), &info));
    EXPECT_EQ(info.freq, expected.freq);
    EXPECT_EQ(info.chans, expected.chans);
    const std::uint64_t length = AudioLib::ChannelGetLength(memory.handle(), AudioLib::kPosByte);
    EXPECT_EQ(AudioLib::ChannelGetLength(file.Get(), AudioLib::kPosByte), length);

    // The duplicate is made before the first read and outlives its source.
    TAudioHandle duplicate(AudioLib::ChannelDuplicateDecode(file.Get()));
    ASSERT_NE(duplicate.Get(), 0u);
    const std::vector<std::int16_t> pcm = DecodeAll(memory.handle());
    EXPECT_TRUE(DecodeAll(file.Get()) == pcm);
    file.Reset();
    ExpectSeeksMatch(duplicate.Get(), pcm, expected.chans * 2, "duplicate");
  }
}

// Seeks on a long Layer III file restart from the silent frames that carry the bit reservoir,
// which are read from the file behind the restart point; a VBRI frame is left out of what the
// decoder reads. Both must come out as from memory.
TEST(FileStreamTest, SeeksGiveTheStraightDecode) {
  for (const char* name : {"window_bursts_11k_3min.mp3", "mpeg1_l3_stereo_44k_vbri.mp3",
                           "speech_short_pauses.mp3", "mpeg1_l2_stereo.mp2"}) {
    SCOPED_TRACE(name);
    DecodeStream memory(ReadFixture(name));
    ASSERT_NE(memory.handle(), 0u);
    AudioLib::ChannelInfo info;
    ASSERT_TRUE(AudioLib::ChannelGetInfo(memory.handle(), &info));
    const std::vector<std::int16_t> pcm = DecodeAll(memory.handle());
    TAudioHandle file(OpenFile(DataPath(name)));
    ASSERT_NE(file.Get(), 0u);
    ExpectSeeksMatch(file.Get(), pcm, info.chans * 2, "file");
  }
}

// offset and length pick the audio out of a larger file, as the memory form's do out of a block.
TEST(FileStreamTest, ReadsTheRangeGiven) {
  const std::string name = "mpeg1_l3_stereo_44k_vbri.mp3";
  const std::vector<std::uint8_t> audio = ReadFixture(name);
  std::vector<std::uint8_t> bytes = testsupport::Pattern(3001);
  bytes.insert(bytes.end(), audio.begin(), audio.end());
  const std::vector<std::uint8_t> tail = testsupport::Pattern(777);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  testsupport::ScratchDir dir;
  testsupport::WriteAll(dir.Path("framed.bin"), bytes);

  DecodeStream memory(audio);
  const std::vector<std::int16_t> pcm = DecodeAll(memory.handle());
  ASSERT_FALSE(pcm.empty());
  TAudioHandle file(OpenFile(dir.Path("framed.bin"), 3001, audio.size()));
  ASSERT_NE(file.Get(), 0u);
  EXPECT_EQ(AudioLib::ChannelGetLength(file.Get(), AudioLib::kPosByte), pcm.size() * 2);
  EXPECT_TRUE(DecodeAll(file.Get()) == pcm);
}

TEST(FileStreamTest, UnreadableFilesGiveNoHandle) {
  testsupport::ScratchDir dir;
  testsupport::WriteAll(dir.Path("empty.mp3"), {});
  testsupport::WriteAll(dir.Path("noise.mp3"), testsupport::Pattern(20000));
  testsupport::CopyFixture("mpeg1_l3_mono_44k_10s.mp3", dir.Path("ok.mp3"));
  const std::uint64_t size = std::filesystem::file_size(dir / "ok.mp3");
  struct Case {
    const char* what;
    std::string path;
    std::uint64_t offset;
  };
  for (const Case& c : {Case{"missing", dir.Path("missing.mp3"), 0}, Case{"a folder", dir.Dir().string(), 0},
                        Case{"empty", dir.Path("empty.mp3"), 0}, Case{"not audio", dir.Path("noise.mp3"), 0},
                        Case{"offset at the end", dir.Path("ok.mp3"), size},
                        Case{"offset past the end", dir.Path("ok.mp3"), size + 100}}) {
    EXPECT_EQ(OpenFile(c.path, c.offset), 0u) << c.what;
  }
  EXPECT_EQ(AudioLib::StreamCreateFile(false, nullptr, 0, 0, AudioLib::kStreamDecode), 0u);
}

// A file cut short while its stream decodes (which callers must not do) ends the data early and
// cleanly, as damaged memory does.
TEST(FileStreamTest, AFileCutShortEndsTheDataCleanly) {
  testsupport::ScratchDir dir;
  testsupport::CopyFixture("window_bursts_11k_3min.mp3", dir.Path("cut.mp3"));
  TAudioHandle file(OpenFile(dir.Path("cut.mp3")));
  ASSERT_NE(file.Get(), 0u);
  const std::uint64_t length = AudioLib::ChannelGetLength(file.Get(), AudioLib::kPosByte);
  std::filesystem::resize_file(dir / "cut.mp3", std::filesystem::file_size(dir / "cut.mp3") / 2);
  const std::vector<std::int16_t> pcm = DecodeAll(file.Get());
  EXPECT_LT(pcm.size() * 2, length);
  EXPECT_GT(pcm.size(), 0u);
  EXPECT_EQ(AudioLib::ChannelIsActive(file.Get()), AudioLib::kActiveStopped);
}

}  // namespace
