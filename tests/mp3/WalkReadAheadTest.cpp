// The walker on a file read ahead: a source cut short after opening, and the look into the
// buffer giving the same walk as plain reads.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "Mp3TestSupport.h"
#include "TFileStream.h"
#include "TMemoryStream.h"
#include "UnitMp3DataUtil.h"

using namespace mp3test;

namespace {

// Runs Body on a thread of its own and gives up the whole test program when it has not ended
// within the bound: a walk that steps by nothing would otherwise spin until ctest's timeout.
void WithinSeconds(int Seconds, const std::function<void()>& Body) {
  std::packaged_task<void()> task(Body);
  auto done = task.get_future();
  std::thread thread(std::move(task));
  if (done.wait_for(std::chrono::seconds(Seconds)) != std::future_status::ready) {
    std::fprintf(stderr, "still running after %d s: the walk does not end\n", Seconds);
    std::abort();
  }
  thread.join();
  done.get();
}

// Many copies of one file's frames, so that the walk reads ahead on threads and the cut steps over
// what lies before its range on threads too.
std::vector<std::uint8_t> LongSource() {
  const auto one = ReadAll(DataPath("mpeg1_l3_stereo_44k_noinfo.mp3"));
  std::vector<std::uint8_t> bytes;
  while (bytes.size() < (6u << 20)) bytes.insert(bytes.end(), one.begin(), one.end());
  return bytes;
}

// A source that shrinks after it was opened: the walk ends at the first read that yields less than
// the size at open, with the file's name and the reason; the cut writes nothing and keeps an
// earlier piece; nothing else is left in the folder. In bounded time, wherever the file now ends.
TEST(RedAz3Segment, ASourceThatShrinksAfterOpeningFailsInBoundedTime) {
  ScratchDir dir;
  const auto bytes = LongSource();
  const std::vector<std::uint8_t> earlier = {'o', 'l', 'd'};
  struct Case {
    std::size_t keep;  // bytes left in the file
    unsigned workers;
  };
  for (const Case c : {Case{100, 0}, Case{5000, 3}, Case{300000, 3}, Case{(3u << 20) + 17, 0},
                       Case{(3u << 20) + 17, 3}, Case{bytes.size() - 1000, 3}}) {
    for (const bool walkOnly : {false, true}) {
      WriteAll(dir.Path("src.mp3"), bytes);
      WriteAll(dir.Path("piece.mp3"), earlier);
      TFileStream source(dir.Path("src.mp3"), TFileStream::fmOpenRead, 0, c.workers);
      std::filesystem::resize_file(dir.Path("src.mp3"), c.keep);
      const std::string what = std::to_string(c.keep) + (walkOnly ? " walk" : " cut");
      WithinSeconds(20, [&] {
        try {
          if (walkOnly) {
            WalkMp3Items(source, [](const TMp3Item&) {});
          } else {
            RedAz3Segment(60000, 2000000, source, dir.Path("piece.mp3"));  // a range near the end
          }
          ADD_FAILURE() << what << ": no error";
        } catch (const EReadError& e) {
          EXPECT_EQ(e.FileName(), dir.Path("src.mp3")) << what;
          EXPECT_EQ(e.Reason(), "The file ended before its size") << what;
        }
      });
      EXPECT_EQ(ReadAll(dir.Path("piece.mp3")), earlier) << what;
      EXPECT_EQ(dir.Names(), (std::vector<std::string>{"piece.mp3", "src.mp3"})) << what;
    }
  }
}

// A stream that states more bytes than it yields, as some files of the kernel's do.
class TOverstatedStream final : public TStream {
 public:
  TOverstatedStream(TStream& Inner, std::int64_t Extra) : inner_(Inner), extra_(Extra) {}
  std::size_t Read(void* Buffer, std::size_t Count) override {
    inner_.SetPosition(position_);
    const std::size_t got = inner_.Read(Buffer, Count);
    position_ = inner_.Position();
    return got;
  }
  void Write(const void*, std::size_t) override { throw EWriteError(); }
  std::int64_t Size() const override { return inner_.Size() + extra_; }

 private:
  TStream& inner_;
  std::int64_t extra_;
};

TEST(RedAz3Segment, AStreamThatYieldsLessThanItsSizeFailsInBoundedTime) {
  const auto song = ReadAll(DataPath("mpeg1_l3_mono_44k_10s.mp3"));
  const std::vector<std::uint8_t> text(23, 'x');
  for (const auto* bytes : {&song, &text}) {
    for (const std::int64_t extra : {5, 4096, 1 << 20}) {
      WithinSeconds(20, [&] {
        TMemoryStream inner(*bytes);
        TOverstatedStream source(inner, extra);
        TMemoryStream piece;
        EXPECT_THROW(RedAz3SegmentToStream(2147483647, 0, source, piece), EReadError) << extra;
        source.SetPosition(0);
        EXPECT_THROW(WalkMp3Items(source, [](const TMp3Item&) {}), EReadError) << extra;
      });
    }
  }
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
