// The length that the frame headers tell (what info prints for a plain Layer III file) against
// the decoder's scan, on every fixture and on damaged copies of each: whenever the headers answer,
// the decoder gives the same length, rate and channel count.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DecodeTestSupport.h"
#include "Mp3ExactLength.h"
#include "TMemoryStream.h"
#include "TMp3FrameHeader.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::optional<TMp3ExactLength> FromHeaders(const Bytes& bytes) {
  const TMemoryStream stream(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  return FindExactMp3Length(stream);
}

Bytes Id3v2(unsigned char Version, unsigned char Flags, std::size_t Size) {
  Bytes tag = {'I',
               'D',
               '3',
               Version,
               0,
               Flags,
               0,
               0,
               static_cast<unsigned char>(Size >> 7),
               static_cast<unsigned char>(Size & 0x7F)};
  tag.resize(10 + Size + ((Flags & 0x10) != 0 ? 10 : 0), 0);
  return tag;
}

// The first frame header's offset: behind an ID3v2 tag, if any.
std::size_t FirstHeader(const Bytes& b) {
  if (b.size() < 10 || b[0] != 'I' || b[1] != 'D' || b[2] != '3') return 0;
  return 10 + ((std::size_t{b[6]} & 0x7F) << 21 | (std::size_t{b[7]} & 0x7F) << 14 |
               (std::size_t{b[8]} & 0x7F) << 7 | (std::size_t{b[9]} & 0x7F));
}

// A fixture and copies of it damaged in the ways that make a decoder count otherwise, or not.
std::vector<std::pair<std::string, Bytes>> Variants(const Bytes& b) {
  std::vector<std::pair<std::string, Bytes>> out = {{"as is", b}};
  const auto add = [&](const std::string& name, Bytes bytes) { out.emplace_back(name, std::move(bytes)); };
  Bytes tagged = b;
  tagged.insert(tagged.end(), {'T', 'A', 'G'});
  tagged.resize(b.size() + 128, 'x');
  add("ID3v1 tag appended", tagged);
  for (const std::size_t n : {1, 7, 127, 129, 300}) {
    Bytes garbage = b;
    garbage.resize(b.size() + n, 0x55);
    add(std::to_string(n) + " bytes appended", garbage);
  }
  for (const std::size_t n : {1, 100}) {
    if (b.size() > n)
      add(std::to_string(n) + " bytes cut off", Bytes(b.begin(), b.end() - static_cast<long>(n)));
  }
  Bytes inserted = b;
  inserted.insert(inserted.begin() + static_cast<long>(b.size() / 2), 0);
  add("a byte inserted midway", inserted);
  for (const auto& [name, tag] : {std::pair<std::string, Bytes>{"ID3v2.3", Id3v2(3, 0, 300)},
                                  {"ID3v2.4 with footer", Id3v2(4, 0x10, 300)},
                                  {"ID3v2.4 flag on a v2.3 tag", Id3v2(3, 0x10, 300)}}) {
    Bytes prefixed = tag;
    prefixed.insert(prefixed.end(), b.begin(), b.end());
    add(name + " tag in front", prefixed);
  }
  const std::size_t head = FirstHeader(b);
  if (b.size() >= head + 4) {
    const std::pair<const char*, std::pair<int, unsigned char>> patches[] = {
        {"free format first frame", {2, 0x0F}},  // bitrate index 0
        {"CRC on the first frame", {1, 0xFE}},
        {"reserved emphasis", {3, 0xFE}},
    };
    for (const auto& [name, patch] : patches) {
      Bytes patched = b;
      unsigned char& byte = patched[head + static_cast<std::size_t>(patch.first)];
      byte = patch.first == 3 ? static_cast<unsigned char>((byte & 0xFC) | 2)
                              : static_cast<unsigned char>(byte & patch.second);
      add(name, patched);
    }
  }
  return out;
}

TEST(ExactLength, TheHeadersAnswerOnlyWhatTheDecoderMeasures) {
  const char* const fixtures[] = {
      "mpeg1_l3_mono_44k_10s.mp3",
      "mpeg1_l3_stereo_44k_info.mp3",
      "mpeg1_l3_stereo_44k_noinfo.mp3",
      "mpeg1_l3_stereo_44k_vbri.mp3",
      "mpeg1_l3_mono_vbr_xing.mp3",
      "mpeg1_l3_id3v1.mp3",
      "mpeg1_l3_id3v2_4k.mp3",
      "mpeg1_l3_id3v2_66k.mp3",
      "mpeg1_l3_truncated.mp3",
      "mpeg1_l3_garbage.mp3",
      "mpeg2_l3_22k_mono.mp3",
      "mpeg2_l3_24k_stereo.mp3",
      "mpeg25_l3_8k_mono.mp3",
      "mpeg25_l3_11k_stereo.mp3",
      "mpeg1_l1_stereo_44k.mp1",
      "mpeg1_l2_stereo.mp2",
      "mpeg2_l1_22k_mono.mp1",
      "mpeg2_l2_24k_mono.mp2",
      "export_stereo_44k_3s.mp3",
      "levels_left_tone.mp3",
      "levels_silence.mp3",
      "levels_square_fullscale.mp3",
      "speech_long_pauses.mp3",
      "speech_short_pauses.mp3",
      "waveform_quiet_tone.mp3",
      "module_square.mod",
      "lyrics_crlf_gbk.lrc",
  };
  std::vector<std::string> answered;
  for (const char* fixture : fixtures) {
    const Bytes original = decodetest::ReadFixture(fixture);
    ASSERT_FALSE(original.empty()) << fixture;
    for (const auto& [variant, bytes] : Variants(original)) {
      const auto exact = FromHeaders(bytes);
      if (!exact) continue;
      const std::string shown = std::string(fixture) + ", " + variant;
      answered.push_back(variant == "as is" ? fixture : shown);
      const decodetest::DecodeStream decoded(bytes);
      ASSERT_NE(decoded.handle(), 0u) << shown << ": the headers answer for what does not decode";
      AudioLib::ChannelInfo info;
      ASSERT_TRUE(AudioLib::ChannelGetInfo(decoded.handle(), &info)) << shown;
      EXPECT_EQ(exact->Samples * static_cast<std::uint64_t>(exact->Channels) * 2,
                AudioLib::ChannelGetLength(decoded.handle(), AudioLib::kPosByte))
          << shown;
      EXPECT_EQ(static_cast<std::uint32_t>(exact->SampleRateHz), info.freq) << shown;
      EXPECT_EQ(static_cast<std::uint32_t>(exact->Channels), info.chans) << shown;
    }
  }
  // The plain Layer III fixtures are answered, whatever their tags and info frames; the others are
  // left to the decoder.
  std::vector<std::string> expected = {
      "mpeg1_l3_mono_44k_10s.mp3",    "mpeg1_l3_stereo_44k_info.mp3", "mpeg1_l3_stereo_44k_noinfo.mp3",
      "mpeg1_l3_stereo_44k_vbri.mp3", "mpeg1_l3_mono_vbr_xing.mp3",   "mpeg1_l3_id3v1.mp3",
      "mpeg1_l3_id3v2_4k.mp3",        "mpeg2_l3_22k_mono.mp3",        "mpeg2_l3_24k_stereo.mp3",
      "mpeg25_l3_8k_mono.mp3",        "mpeg25_l3_11k_stereo.mp3"};
  for (const char* tagged :
       {", ID3v1 tag appended", ", ID3v2.3 tag in front", ", ID3v2.4 with footer tag in front"})
    expected.push_back(std::string("mpeg1_l3_stereo_44k_info.mp3") + tagged);
  for (const std::string& name : expected)
    EXPECT_NE(std::find(answered.begin(), answered.end(), name), answered.end()) << name;
  // (The 66k tag's file ends in the header of a frame cut short.)
  for (const char* name :
       {"mpeg1_l3_id3v2_66k.mp3", "mpeg1_l3_truncated.mp3", "mpeg1_l3_garbage.mp3", "mpeg1_l1_stereo_44k.mp1",
        "mpeg1_l2_stereo.mp2", "module_square.mod", "lyrics_crlf_gbk.lrc"})
    EXPECT_EQ(std::find(answered.begin(), answered.end(), name), answered.end()) << name;
}

// Walked in slices on several threads, the headers give the answer of the walk on one, on every
// fixture and damaged copy: slices of a few hundred bytes meet frames, tags and damage at every
// kind of boundary.
TEST(ExactLength, SlicesOnThreadsAnswerAsOneThreadDoes) {
  for (const char* fixture :
       {"mpeg1_l3_mono_44k_10s.mp3", "mpeg1_l3_stereo_44k_info.mp3", "mpeg1_l3_stereo_44k_vbri.mp3",
        "mpeg1_l3_mono_vbr_xing.mp3", "mpeg1_l3_id3v1.mp3", "mpeg1_l3_id3v2_4k.mp3", "mpeg1_l3_id3v2_66k.mp3",
        "mpeg1_l3_truncated.mp3", "mpeg1_l3_garbage.mp3", "mpeg2_l3_22k_mono.mp3", "mpeg25_l3_8k_mono.mp3",
        "mpeg25_l3_11k_stereo.mp3", "mpeg1_l2_stereo.mp2", "speech_long_pauses.mp3"}) {
    for (const auto& [variant, bytes] : Variants(decodetest::ReadFixture(fixture))) {
      const TMemoryStream stream(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
      const auto alone = FindExactMp3Length(stream);
      for (const auto& [threads, slice] : {std::pair{2u, 300}, std::pair{3u, 1000}, std::pair{7u, 4000}}) {
        const auto sliced = FindExactMp3Length(stream, threads, slice);
        const std::string shown = std::string(fixture) + ", " + variant + ", " + std::to_string(threads);
        ASSERT_EQ(sliced.has_value(), alone.has_value()) << shown;
        if (!alone) continue;
        EXPECT_EQ(sliced->Samples, alone->Samples) << shown;
        EXPECT_EQ(sliced->SampleRateHz, alone->SampleRateHz) << shown;
        EXPECT_EQ(sliced->Channels, alone->Channels) << shown;
      }
    }
  }
}

// A header midway through the body, changed in one field: what changes the stream's format or
// makes the frame not plain stops the answer, on one thread and in slices alike; the bits that do
// not (emphasis, copyright, original, private bit, mode extension) leave it as it was.
TEST(ExactLength, ABodyFrameOfAnotherFormatStopsTheAnswer) {
  const Bytes original = decodetest::ReadFixture("mpeg1_l3_stereo_44k_noinfo.mp3");
  std::size_t at = FirstHeader(original);
  std::vector<std::size_t> frames;
  TMp3FrameHeader header;
  while (at + 4 <= original.size() && TMp3FrameHeader::Decode(&original[at], header)) {
    frames.push_back(at);
    at += static_cast<std::size_t>(header.LengthBytes);
  }
  ASSERT_GT(frames.size(), 10u);
  const auto plain = FromHeaders(original);
  ASSERT_TRUE(plain.has_value());
  struct TCase {
    const char* name;
    int byte;
    unsigned char mask;   // the bits replaced
    unsigned char value;  // by these
    bool answered;
  };
  const TCase cases[] = {
      {"CRC", 1, 0x01, 0x00, false},
      {"Layer II", 1, 0x06, 0x04, false},
      {"MPEG 2", 1, 0x18, 0x10, false},
      {"free format", 2, 0xF0, 0x00, false},
      {"bitrate index 15", 2, 0xF0, 0xF0, false},
      {"another sample rate", 2, 0x0C, 0x04, false},
      {"reserved sample rate", 2, 0x0C, 0x0C, false},
      {"mono", 3, 0xC0, 0xC0, false},
      {"reserved emphasis", 3, 0x03, 0x02, false},
      {"emphasis 50/15", 3, 0x03, 0x01, true},
      {"copyright and original", 3, 0x0C, 0x0C, true},
      {"private bit", 2, 0x01, 0x01, true},
      {"mode extension", 3, 0x30, 0x30, true},
  };
  for (const TCase& c : cases) {
    Bytes patched = original;
    unsigned char& byte = patched[frames[frames.size() / 2] + static_cast<std::size_t>(c.byte)];
    byte = static_cast<unsigned char>((byte & ~c.mask) | c.value);
    const TMemoryStream stream(std::vector<std::uint8_t>(patched.begin(), patched.end()));
    for (const unsigned threads : {1u, 3u}) {
      const auto exact = FindExactMp3Length(stream, threads, 300);
      const std::string shown = std::string(c.name) + ", " + std::to_string(threads);
      ASSERT_EQ(exact.has_value(), c.answered) << shown;
      if (exact) {
        EXPECT_EQ(exact->Samples, plain->Samples) << shown;
      }
    }
  }
}

// info through brevanto-cli, answered from the headers or by the engine program, prints what the
// decoder measures, for every fixture that decodes.
TEST(ExactLength, InfoPrintsWhatTheDecoderMeasures) {
  for (const char* fixture :
       {"mpeg1_l3_stereo_44k_info.mp3", "mpeg1_l3_stereo_44k_vbri.mp3", "mpeg1_l3_id3v1.mp3",
        "mpeg1_l3_truncated.mp3", "mpeg1_l3_garbage.mp3", "mpeg25_l3_8k_mono.mp3", "mpeg2_l3_24k_stereo.mp3",
        "mpeg1_l2_stereo.mp2", "speech_long_pauses.mp3"}) {
    const decodetest::DecodeStream decoded(decodetest::ReadFixture(fixture));
    ASSERT_NE(decoded.handle(), 0u) << fixture;
    const std::uint64_t length = AudioLib::ChannelGetLength(decoded.handle(), AudioLib::kPosByte);
    AudioLib::ChannelInfo info;
    AudioLib::ChannelGetInfo(decoded.handle(), &info);
    const auto ms =
        static_cast<std::int64_t>(AudioLib::ChannelBytes2Seconds(decoded.handle(), length) * 1000);
    const testsupport::CliResult r = decodetest::RunCli("info " + decodetest::DataPath(fixture));
    EXPECT_EQ(r.status, 0) << fixture << ": " << r.err;
    EXPECT_EQ(r.out, "length_bytes=" + std::to_string(length) + "\nlength_ms=" + std::to_string(ms) +
                         "\nfrequency=" + std::to_string(info.freq) +
                         "\nchannels=" + std::to_string(info.chans) + "\n")
        << fixture;
  }
}

}  // namespace
