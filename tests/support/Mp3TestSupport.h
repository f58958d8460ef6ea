#pragma once
// Helpers shared by the tests of mp3/ and the cut's tests elsewhere: those of every folder, a
// stream seen through plain reads only, and independent references made with libmpg123 (a decode
// of a whole file, and the frames it finds) rather than with the cutter's own walk.

#include <cstdint>
#include <string>
#include <vector>

#include "TStream.h"
#include "TestSupport.h"

namespace mp3test {

using testsupport::DataPath;
using testsupport::Pattern;
using testsupport::ReadAll;
using testsupport::ScratchDir;
using testsupport::WriteAll;

// Another stream seen through neither a view nor ReadAt, so the walker reads every item with
// Read and Seek, one by one.
class TPlainStream final : public TStream {
 public:
  explicit TPlainStream(TStream& Inner);
  std::size_t Read(void* Buffer, std::size_t Count) override;
  void Write(const void* Buffer, std::size_t Count) override;
  std::int64_t Size() const override;

 private:
  TStream& inner_;
};

struct Decoded {
  bool ok = false;
  std::string error;
  long frames = 0;
  long samples = 0;  // per channel
};
// Decodes a whole MPEG audio file frame by frame, without gapless trimming.
Decoded DecodeWithMpg123(const std::string& path);

// An audio frame as libmpg123 finds it: where it lies in the file and how long it plays.
struct Mpg123Frame {
  std::int64_t offset = 0;
  std::int64_t bytes = 0;  // header included
  int samples = 0;         // per channel
  long rateHz = 0;
};
// The audio frames of a file in order, as libmpg123 parses them without decoding; tags and a Xing
// or Info frame are not among them. Unlike the cutter's walk, libmpg123 takes a VBRI frame for
// audio and leaves out a last frame that the file cuts short. Empty with error set when libmpg123
// fails or places a frame where the file holds none.
std::vector<Mpg123Frame> FramesWithMpg123(const std::string& path, std::string* error = nullptr);

// What a cut of [StartMs, StartMs + LengthMs) of the file must hold: the bytes of the frames
// libmpg123 finds whose start (the frames' durations before it, added up in order) lies in it;
// empty when libmpg123 cannot list the file.
std::vector<std::uint8_t> PieceWithMpg123(const std::string& path, double StartMs, double LengthMs);

}  // namespace mp3test
