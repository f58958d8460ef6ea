#pragma once
// Helpers shared by the tests of mp3/: fixture paths, whole-file reads, a scratch folder and an
// independent decode of a piece with libmpg123.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TStream.h"

namespace mp3test {

std::string DataPath(const std::string& name);
std::vector<std::uint8_t> ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes);
// n bytes without short repeats, so a read from the wrong place never matches by chance.
std::vector<std::uint8_t> Pattern(std::size_t n);

// A fresh folder removed with everything in it at the end of the scope.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string Path(const std::string& name) const { return (path_ / name).string(); }
  std::vector<std::string> Names() const;  // sorted, hidden files included
  const std::filesystem::path& Dir() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Another stream seen through neither a view nor ReadAt, so the walker reads every item with
// Read and Seek, one by one.
class TPlainStream final : public TStream {
 public:
  explicit TPlainStream(TStream& Inner) : inner_(Inner) {}
  std::size_t Read(void* Buffer, std::size_t Count) override { return inner_.Read(Buffer, Count); }
  void Write(const void* Buffer, std::size_t Count) override { inner_.Write(Buffer, Count); }
  std::int64_t Seek(std::int64_t Offset) override { return inner_.Seek(Offset); }
  std::int64_t Position() const override { return inner_.Position(); }
  std::int64_t Size() const override { return inner_.Size(); }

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
