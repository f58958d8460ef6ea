#pragma once
// Helpers shared by the tests of mp3/: those of every folder, a stream seen through plain reads
// only, and an independent decode of a piece with libmpg123.

#include <cstdint>
#include <string>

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

}  // namespace mp3test
