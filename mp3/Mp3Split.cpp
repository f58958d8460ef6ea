#include "Mp3Split.h"

#include <algorithm>
#include <limits>

#include "AtomicFile.h"
#include "UnitMp3DataUtil.h"

namespace {
constexpr std::int64_t kLongestLength = std::numeric_limits<std::int32_t>::max();
}  // namespace

TSplitLayout TSplitLayout::Every(std::int32_t StepMs) {
  TSplitLayout layout;
  layout.stepMs_ = std::max<std::int32_t>(StepMs, 1);
  return layout;
}

TSplitLayout TSplitLayout::FromStarts(std::vector<std::int32_t> StartsMs) {
  TSplitLayout layout;
  layout.starts_ = std::move(StartsMs);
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
  return std::min(kLongestLength, std::int64_t{starts_[static_cast<std::size_t>(I) + 1]} - starts_[static_cast<std::size_t>(I)]);
}

std::vector<TMp3Piece> FindMp3Pieces(TStream& Source, const TSplitLayout& Layout) {
  std::vector<TMp3Piece> pieces;
  WalkMp3Items(Source, [&](const TMp3Item& item) {
    if (item.Kind != TMp3ItemKind::Frame) return;
    const std::int64_t piece = Layout.PieceAt(item.StartMs);
    if (piece < 0) return;
    if (pieces.empty() || pieces.back().Index != piece) pieces.push_back({piece, {}});
    auto& extents = pieces.back().Extents;
    if (!extents.empty() && extents.back().Offset + extents.back().Bytes == item.Offset) {
      extents.back().Bytes += item.Bytes;
    } else {
      extents.push_back({item.Offset, item.Bytes});
    }
  });
  return pieces;
}

void WriteMp3Piece(TStream& Source, const TMp3Piece& Piece, const std::string& FileName) {
  WriteFileAtomically(
      FileName,
      [&](TStream& out) {
        for (const TMp3Extent& extent : Piece.Extents) {
          Source.SetPosition(extent.Offset);
          out.CopyFrom(Source, extent.Bytes);
        }
      },
      &Source);
}
