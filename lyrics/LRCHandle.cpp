// The store's item operations, its time queries and the canonical time text.

#include "LRCHandle.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "LrcBytes.h"

namespace {

// The largest 32-bit value, so no time can lie past the end returned when no sentence matches.
constexpr std::int32_t kNoSentenceEnd = std::numeric_limits<std::int32_t>::max();

// Pads but never cuts: 5 gives "05", 100 stays "100". Expects a value of zero or more, since a
// negative one would be padded before its sign.
std::string TwoDigits(long long value) {
  std::string digits = std::to_string(value);
  return value < 10 ? "0" + digits : digits;
}

// With inclusiveEnd the count itself is a valid index, as when inserting at the end. For an empty
// list without it, the message reads "outside 0..-1".
[[noreturn]] void ThrowIndex(const char* operation, int index, std::size_t count, bool inclusiveEnd) {
  const long long last = static_cast<long long>(count) - (inclusiveEnd ? 0 : 1);
  throw std::out_of_range(std::string("TLyricHandle::") + operation + ": index " + std::to_string(index) +
                          " outside 0.." + std::to_string(last));
}

// Mark 1 fails both tests, so such an item stays hidden whatever showAll says.
bool IsShown(const TLyricItem& item, bool showAll) { return item.Mark == 2 || (showAll && item.Mark == 0); }

}  // namespace

std::string MsToTimeText(std::int32_t ms) {
  // 64 bits so that the magnitude of the smallest 32-bit value does not overflow.
  const long long a = std::llabs(static_cast<long long>(ms));
  // Cut, not rounded: 1239 ms gives 23 hundredths, so the text can't restore the exact StartMs.
  const long long hundredths = (a % 1000) / 10;
  const long long s = a / 1000;
  const long long hours = s / 3600;
  const long long minutes = (s % 3600) / 60;
  const long long seconds = s % 60;

  std::string result = ms < 0 ? "-" : "";
  if (hours != 0) result += TwoDigits(hours) + ":";
  // Once there are hours, zero minutes must still be written, or the hours would read as minutes:
  // 3605000 gives "01:00:05.00".
  if (minutes != 0)
    result += TwoDigits(minutes) + ":";
  else if (hours != 0)
    result += "00:";
  result += TwoDigits(seconds) + ".";
  result += TwoDigits(hundredths);
  return result;
}

void TLyricHandle::Clear() {
  items_.clear();
  Info = TLRCInfo{};
}

void TLyricHandle::Insert(int index, const TLyricItem& item) {
  if (index < 0 || static_cast<std::size_t>(index) > items_.size())
    ThrowIndex("Insert", index, items_.size(), true);
  // A single-element insert either succeeds or leaves the list as it was.
  items_.insert(items_.begin() + index, item);
}

void TLyricHandle::Add(const TLyricItem& item) { Insert(Count(), item); }

void TLyricHandle::Delete(int index) {
  // Called only for its range check, which throws before erase could get an invalid iterator.
  At(index, "Delete");
  items_.erase(items_.begin() + index);
}

TLyricItem TLyricHandle::GetItem(int index) const { return At(index, "GetItem"); }

void TLyricHandle::SetItem(int index, const TLyricItem& item) {
  At(index, "SetItem");
  // All work that may throw is done on the copy, so a failure leaves the stored item as it was.
  TLyricItem copy = item;
  copy.Text = lrc::Trim(copy.Text);
  copy.TimeText = MsToTimeText(copy.StartMs);
  items_[static_cast<std::size_t>(index)] = std::move(copy);
}

const TLyricItem& TLyricHandle::At(int index, const char* operation) const {
  if (index < 0 || static_cast<std::size_t>(index) >= items_.size())
    ThrowIndex(operation, index, items_.size(), false);
  return items_[static_cast<std::size_t>(index)];
}

void TLyricHandle::SortByStart() {
  std::stable_sort(items_.begin(), items_.end(),
                   [](const TLyricItem& a, const TLyricItem& b) { return a.StartMs < b.StartMs; });
}

std::int32_t TLyricHandle::GetSentenceStart(std::int32_t t) const {
  // List order decides between overlapping items, and one whose EndMs lies before its StartMs
  // never matches.
  for (const auto& item : items_)
    if (item.StartMs <= t && t <= item.EndMs) return item.StartMs;
  return 0;
}

std::int32_t TLyricHandle::GetSentenceEnd(std::int32_t t) const {
  for (const auto& item : items_)
    if (item.StartMs <= t && t <= item.EndMs) return item.EndMs;
  return kNoSentenceEnd;
}

int TLyricHandle::LineItemAt(std::int32_t t) const {
  // Counts the leading items that have started. With starts 1000, 2000 and 3000, t = 2500 stops at
  // 2 and returns 1; t = 500 returns -1. The list must be sorted by start, because the loop ends
  // at the first later start.
  int index = 0;
  while (index < Count() && items_[static_cast<std::size_t>(index)].StartMs <= t) ++index;
  return index - 1;
}

std::string TLyricHandle::GetTextAt(std::int32_t t) const {
  const int index = LineItemAt(t);
  if (index < 0) return {};
  const TLyricItem& item = items_[static_cast<std::size_t>(index)];
  return IsShown(item, showAll_) ? item.Text : std::string();
}

bool TLyricHandle::IsTextShownAt(std::int32_t t) const {
  const int index = LineItemAt(t);
  return index >= 0 && IsShown(items_[static_cast<std::size_t>(index)], showAll_);
}

void TLyricHandle::SetShownAt(std::int32_t t, bool shown) {
  const int index = LineItemAt(t);
  if (index < 0) return;
  // Going through SetItem also trims the text and rebuilds TimeText.
  TLyricItem item = items_[static_cast<std::size_t>(index)];
  item.Mark = shown ? 2 : 1;
  SetItem(index, item);
}

void TLyricHandle::SetShowAll(bool showAll) {
  showAll_ = showAll;
  for (int i = 0; i < Count(); ++i) {
    TLyricItem item = items_[static_cast<std::size_t>(i)];
    // Drops marks set by SetShownAt, so the new flag alone decides what is shown.
    item.Mark = 0;
    SetItem(i, item);
  }
}
