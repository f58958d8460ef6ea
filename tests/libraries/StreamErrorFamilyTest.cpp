// A read error raised inside each library is the one EReadError, caught as EStreamError with its
// fixed text, in a program that links every library (as brevanto-cli does).

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <sstream>
#include <string>
#include <typeinfo>

#include "AES.h"
#include "LRCHandle.h"
#include "TFileStream.h"
#include "TMemoryStream.h"
#include "TestSupport.h"
#include "UnitMp3DataUtil.h"

namespace {

// A file stream whose every read at an offset fails: it opens a regular file, whose descriptor
// then becomes a pipe's, and pread does not work on a pipe.
class FailingFile {
 public:
  FailingFile() {
    if (::pipe(fds_) != 0) throw std::runtime_error("pipe failed");
    stream_ = std::make_unique<TFileStream>(testsupport::DataPath("mpeg1_l3_truncated.mp3"),
                                            TFileStream::fmOpenRead);
    ::dup2(fds_[0], stream_->Handle());
  }
  ~FailingFile() {
    stream_.reset();
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  TFileStream& Stream() { return *stream_; }

 private:
  int fds_[2] = {-1, -1};
  std::unique_ptr<TFileStream> stream_;
};

// A stream that states more bytes than it yields, as a file that shrank after it was opened.
class OverstatedStream final : public TStream {
 public:
  explicit OverstatedStream(std::vector<std::uint8_t> Bytes) : inner_(std::move(Bytes)) {}
  std::size_t Read(void* Buffer, std::size_t Count) override {
    inner_.SetPosition(position_);
    const std::size_t got = inner_.Read(Buffer, Count);
    position_ += static_cast<std::int64_t>(got);
    return got;
  }
  void Write(const void*, std::size_t) override { throw EWriteError(); }
  std::int64_t Size() const override { return inner_.Size() + 1000; }

 private:
  TMemoryStream inner_;
};

struct RaiseCase {
  const char* library;
  std::function<void()> raise;
};

TEST(StreamErrorFamily, AReadErrorOfEachLibraryIsCaughtAsStreamError) {
  const RaiseCase cases[] = {
      {"streams",
       [] {
         TMemoryStream s("abc", 3);
         char b[4];
         s.ReadBuffer(b, 4);
       }},
      {"streams (file)",
       [] {
         FailingFile f;
         char b[4];
         f.Stream().ReadAt(b, 4, 0);
       }},
      {"mp3",
       [] {
         OverstatedStream source(testsupport::ReadAll(testsupport::DataPath("mpeg1_l3_mono_44k_10s.mp3")));
         TMemoryStream piece;
         RedAz3SegmentToStream(2147483647, 0, source, piece);
       }},
      {"lyrics",
       [] {
         std::istringstream in("[00:01.00]x");
         in.setstate(std::ios::badbit);
         TLyricHandle().LoadFromStream(in);
       }},
      {"crypto", [] { DecryptString("0102", "k7Vq2mRx9LpT4wZc", 0); }},
  };
  for (const RaiseCase& c : cases) {
    try {
      c.raise();
      ADD_FAILURE() << c.library << ": no error";
    } catch (const EStreamError& e) {
      EXPECT_TRUE(typeid(e) == typeid(EReadError)) << c.library << ": " << typeid(e).name();
      EXPECT_STREQ(e.what(), "Stream read error") << c.library;
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.library << ": not a stream error: " << e.what();
    }
  }
}

// The writers' errors belong to the same family, so one catch serves a whole save or cut.
TEST(StreamErrorFamily, FileErrorsOfEachLibraryAreStreamErrors) {
  testsupport::ScratchDir dir;
  const std::string missing = dir.Path("no/such/folder/x");
  EXPECT_THROW(TLyricHandle().SaveToFile(missing), EFCreateError);
  TMemoryStream source(testsupport::ReadAll(testsupport::DataPath("mpeg1_l3_stereo_44k_noinfo.mp3")));
  EXPECT_THROW(RedAz3Segment(1000, 0, source, missing), EFCreateError);
  EXPECT_THROW(TFileStream(missing, TFileStream::fmOpenRead), EFOpenError);
  try {
    TLyricHandle().SaveToFile(missing);
  } catch (const EStreamError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + missing + "\". No such file or directory");
  }
}

}  // namespace
