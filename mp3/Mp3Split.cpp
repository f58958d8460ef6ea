/*
 * Cuts an MP3 stream into pieces by time and writes each piece to its own file. The layout maps a
 * frame's start time to a piece index, one walk of the source gathers the byte extents of every
 * piece that has a frame, and the writer copies those extents out. Writing goes in waves: threads
 * share out the pieces, first copying all of them, then syncing all of them, and the calling
 * thread alone commits them in index order. Pieces must therefore arrive with rising indices, as
 * the walk yields them.
 */
#include "Mp3Split.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <latch>
#include <limits>
#include <memory>

#include "AtomicFile.h"
#include "TFileStream.h"
#include "TWorkerPool.h"
#include "UnitMp3DataUtil.h"

namespace {

constexpr std::int64_t kLongestLength = std::numeric_limits<std::int32_t>::max();
// Pieces are written in waves: every piece of a wave is written and started on its way to the
// disk, and only then is each synced, so that the disk takes them together and the syncs find
// most of their bytes written. Waiting for the disk is most of a small piece's time.
constexpr std::size_t kWavePieces = 64;
constexpr std::size_t kWriters = 8;  // threads that write a wave
// Descriptors left to the rest of the process while a wave holds one per piece.
constexpr std::size_t kSpareDescriptors = 8;

// Returns 0 when the listing cannot be opened, so the caller then counts the spare descriptors
// alone as used.
std::size_t OpenDescriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return 0;
  std::size_t count = 0;
  while (::readdir(dir) != nullptr) ++count;
  ::closedir(dir);
  return count > 3 ? count - 3 : 0;  // ".", ".." and the listing's own
}

// As many pieces as the descriptor limit leaves room for, at most kWavePieces, at least one.
std::size_t WavePieces() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kWavePieces;
  const std::size_t used = OpenDescriptors() + kSpareDescriptors;
  const auto free = static_cast<std::size_t>(limit.rlim_cur);
  // The comparison comes before the subtraction because both are unsigned and would wrap. With a
  // limit of 80 and 30 open, used is 38 and the wave is 42 pieces; with a limit of 1024 it is
  // capped at 64.
  return std::clamp<std::size_t>(free > used ? free - used : 1, 1, kWavePieces);
}

constexpr std::size_t kLongestNameText = 200;

std::string SafeNameText(const std::string& Text) {
  std::string safe;
  for (const char c : Text) {
    // Where char is signed, a UTF-8 byte from 0x80 up would be negative and pass for a control
    // byte without this cast.
    const auto byte = static_cast<unsigned char>(c);
    safe += c == '/' || byte < 0x20 || byte == 0x7F ? '_' : c;
  }
  const std::size_t first = safe.find_first_not_of(". ");
  safe.erase(0, first == std::string::npos ? safe.size() : first);
  if (safe.size() > kLongestNameText) {
    // safe[cut] is the first byte dropped. If a two-byte character fills bytes 199 and 200, byte
    // 200 is a continuation byte, so cut falls to 199 and the whole character goes.
    std::size_t cut = kLongestNameText;
    while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80) --cut;
    safe.resize(cut);
  }
  while (!safe.empty() && safe.back() == ' ') safe.pop_back();
  return safe;
}

}  // namespace

std::string SplitPieceName(std::int64_t Index, std::int64_t Count, const std::string& Text) {
  // Index 6 of 1200 gives width 4 and "0007"; index 6 of 20 gives "007". The min below keeps the
  // unsigned padding from wrapping when the number has more digits than the width.
  const std::size_t width = std::max<std::size_t>(3, std::to_string(Count).size());
  const std::string number = std::to_string(Index + 1);
  const std::string text = SafeNameText(Text);
  return std::string(width - std::min(width, number.size()), '0') + number +
         (text.empty() ? "" : " " + text) + ".mp3";
}

TSplitLayout TSplitLayout::Every(std::int32_t StepMs) {
  TSplitLayout layout;
  // A step of 0 would mark the layout as one made from starts, since the other methods tell the
  // two kinds apart by stepMs_ > 0.
  layout.stepMs_ = std::max<std::int32_t>(StepMs, 1);
  return layout;
}

TSplitLayout TSplitLayout::FromStarts(std::vector<std::int32_t> StartsMs) {
  TSplitLayout layout;
  layout.starts_ = std::move(StartsMs);
  // PieceAt searches by bisection and LengthMs subtracts neighbours, so both need rising starts.
  std::stable_sort(layout.starts_.begin(), layout.starts_.end());
  return layout;
}

std::int64_t TSplitLayout::PieceAt(double Ms) const {
  if (stepMs_ > 0) {
    if (Ms < 0) return -1;
    // The quotient only guesses; the comparisons are those the cutter makes, StartMs <= t < End.
    auto k = static_cast<std::int64_t>(Ms / static_cast<double>(stepMs_));
    while (k > 0 && static_cast<double>(k * stepMs_) > Ms) --k;
    while (static_cast<double>((k + 1) * stepMs_) <= Ms) ++k;
    return k;
  }
  // Finds the first start after Ms and steps back one. With starts 0, 5000, 5000, 9000, a frame at
  // 5000 gets piece 2, so the empty piece 1 receives none; a time before the first start gives -1.
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), Ms,
                                      [](double ms, std::int32_t start) { return ms < start; });
  return static_cast<std::int64_t>(after - starts_.begin()) - 1;
}

std::int64_t TSplitLayout::Count(std::int64_t LastPiece) const {
  return stepMs_ > 0 ? LastPiece + 1 : static_cast<std::int64_t>(starts_.size());
}

std::int64_t TSplitLayout::StartMs(std::int64_t I) const {
  return stepMs_ > 0 ? I * stepMs_ : starts_[static_cast<std::size_t>(I)];
}

bool TSplitLayout::IsLast(std::int64_t I) const {
  return stepMs_ == 0 && I + 1 == static_cast<std::int64_t>(starts_.size());
}

std::int64_t TSplitLayout::LengthMs(std::int64_t I) const {
  if (stepMs_ > 0) return stepMs_;
  if (IsLast(I)) return kLongestLength;
  // Widened to 64 bits before subtracting, as the gap between a negative start and a large one can
  // exceed 32 bits.
  return std::min(kLongestLength, std::int64_t{starts_[static_cast<std::size_t>(I) + 1]} -
                                      starts_[static_cast<std::size_t>(I)]);
}

std::vector<TMp3Piece> FindMp3Pieces(TStream& Source, const TSplitLayout& Layout,
                                     const TWalkOptions& Options) {
  RefuseFreeFormatMp3(Source);
  std::vector<TMp3Piece> pieces;
  WalkMp3Items(
      Source,
      [&](const TMp3Item& item) {
        if (item.Kind != TMp3ItemKind::Frame) return;
        const std::int64_t piece = Layout.PieceAt(item.StartMs);
        if (piece < 0) return;
        // Start times do not fall during the walk, so a piece's frames come together and comparing
        // with the last piece is enough.
        if (pieces.empty() || pieces.back().Index != piece) pieces.push_back({piece, {}});
        AppendExtent(pieces.back().Extents, item.Offset, item.Bytes);
      },
      Options);
  return pieces;
}

void WriteMp3Pieces(const TFileStream& Source, const std::vector<TMp3Piece>& Pieces, std::int64_t Count,
                    const std::function<std::string(std::int64_t Index)>& NameOf,
                    const std::function<void(std::int64_t Index)>& OnSkipped) {
  std::int64_t reported = 0;  // the indices below it are written or told
  const std::size_t wave = WavePieces();
  for (std::size_t first = 0; first < Pieces.size(); first += wave) {
    const std::size_t batch = std::min(wave, Pieces.size() - first);
    std::vector<std::unique_ptr<TPendingFile>> files(batch);
    std::vector<std::exception_ptr> errors(batch);
    const auto prepare = [&](std::size_t k) {
      try {
        const TMp3Piece& piece = Pieces[first + k];
        auto file = std::make_unique<TPendingFile>(NameOf(piece.Index), &Source, TLinks::Replace);
        for (const TMp3Extent& extent : piece.Extents)
          file->Stream().CopyRangeFrom(Source, extent.Offset, extent.Bytes);
        file->StartSync();
        // Stored only once fully written, so a slot left null means the piece failed and sync
        // passes over it.
        files[k] = std::move(file);
      } catch (...) {
        // Kept for the commit loop, which rethrows it on the calling thread after the earlier
        // pieces are committed.
        errors[k] = std::current_exception();
      }
    };
    const auto sync = [&](std::size_t k) {
      if (!files[k]) return;
      try {
        files[k]->Sync();
      } catch (...) {
        errors[k] = std::current_exception();
        files[k].reset();
      }
    };
    const std::size_t threads = std::min(kWriters, batch);
    // Each counter hands an index to exactly one thread, so the slots of files and errors need no
    // lock.
    std::atomic<std::size_t> nextPrepare{0};
    std::atomic<std::size_t> nextSync{0};
    std::latch prepared(static_cast<std::ptrdiff_t>(threads));
    std::latch done(static_cast<std::ptrdiff_t>(threads));
    const auto write = [&] {
      for (std::size_t k = nextPrepare++; k < batch; k = nextPrepare++) prepare(k);
      // No thread starts syncing until every piece of the wave has been written or has failed.
      prepared.arrive_and_wait();
      for (std::size_t k = nextSync++; k < batch; k = nextSync++) sync(k);
      done.count_down();
    };
    for (std::size_t t = 1; t < threads; ++t) {
      try {
        TWorkerPool::Shared().Run(write);
      } catch (...) {  // no thread to be had: the others write its share
        // Counts down for the thread that never started; otherwise both latches would wait for it
        // forever.
        prepared.count_down();
        done.count_down();
      }
    }
    write();
    // The tasks hold references to this wave's locals, so the wave must not end before they
    // finish.
    done.wait();
    for (std::size_t k = 0; k < batch; ++k) {
      const std::int64_t index = Pieces[first + k].Index;
      for (; reported < index; ++reported) OnSkipped(reported);
      // With pieces 0, 1 and 4 and an error in 4, pieces 0 and 1 are committed and 2 and 3
      // reported as skipped before this throws; later files are dropped uncommitted.
      if (errors[k]) std::rethrow_exception(errors[k]);
      files[k]->Commit();
      files[k].reset();
      reported = index + 1;
    }
  }
  for (; reported < Count; ++reported) OnSkipped(reported);
}
