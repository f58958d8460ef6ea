#pragma once
// The lyric store of one audio file: timed lines with the header tags of their LRC file, the time
// queries the engine asks on every tick, and the LRC reader and writer. Texts are byte strings and
// are never converted.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "StreamErrors.h"

class TStream;

// One timed line, copied by value.
struct TLyricItem {
  std::string Text;
  std::string TimeText;  // the time tag as written into LRC text, without brackets ("01:02.03")
  std::int32_t StartMs = 0;
  std::int32_t EndMs = 0;  // last millisecond of the line, inclusive
  std::uint8_t Mark = 0;   // 0 follows the store's ShowAll flag, 1 hidden, 2 shown

  bool operator==(const TLyricItem&) const = default;
};

// The LRC header. Offset is stored and written back but never applied to any time.
struct TLRCInfo {
  std::string Title;     // ti
  std::string Creator;   // by
  std::string Language;  // la
  std::string Artist;    // ar
  std::string Album;     // al
  std::int32_t Offset = 0;

  bool operator==(const TLRCInfo&) const = default;
};

// The header tag words in the order the reader tries them.
inline constexpr std::array<std::string_view, 6> HeaderTagNames = {"ti", "ar", "al", "by", "la", "offset"};

// The canonical time text of a millisecond value: 1234 -> "01.23", 61230 -> "01:01.23",
// 3723000 -> "01:02:03.00", -1000 -> "-01.00". Minutes appear from one minute on, hours from one hour.
std::string MsToTimeText(std::int32_t ms);

// The timed lines of one audio file; owned by its audio media object, filled by the LRC reader or
// the level scan. Not thread-safe: const calls only read (no hidden state) and may run together,
// any other call needs exclusive access. The owner uses it from its own thread alone: the scan
// hands its items over on that thread, never from its own. Queries copy at most the one record or
// text they return, never the list.
class TLyricHandle {
 public:
  TLyricHandle() = default;

  // Removes every item and empties the header; ShowAll keeps its value.
  void Clear();
  int Count() const { return static_cast<int>(items_.size()); }
  bool HasItems() const { return !items_.empty(); }

  // Index errors throw std::out_of_range; a failed Insert leaves the store unchanged.
  // Insert and Add store the record exactly as given.
  void Insert(int index, const TLyricItem& item);
  void Add(const TLyricItem& item);
  void Delete(int index);
  TLyricItem GetItem(int index) const;
  // Stores a copy with Text trimmed and TimeText re-derived from StartMs; EndMs and Mark as given.
  void SetItem(int index, const TLyricItem& item);

  // Ascending StartMs; items with equal StartMs keep their order.
  void SortByStart();

  // The sentence item at t is the first with StartMs <= t <= EndMs. Without one the start is 0 and
  // the end 2147483647.
  std::int32_t GetSentenceStart(std::int32_t t) const;
  std::int32_t GetSentenceEnd(std::int32_t t) const;
  // The line item at t is the last item before the first one that starts after t; EndMs plays no
  // part, so the last line stays current to the end. Empty when it is hidden or there is none.
  std::string GetTextAt(std::int32_t t) const;
  bool IsTextShownAt(std::int32_t t) const;
  // Marks the line item at t shown (2) or hidden (1); nothing when there is none.
  void SetShownAt(std::int32_t t, bool shown);
  // Sets the global flag and resets every item's mark to 0.
  void SetShowAll(bool showAll);
  bool ShowAll() const { return showAll_; }

  // Replaces items and header with what the LRC text holds; never fails on malformed text.
  void LoadFromText(const std::string& text);
  // Reads from the stream's current position to its end. \throws EReadError
  void LoadFromStream(std::istream& stream);
  void LoadFromStream(TStream& stream);

  // The LRC text in layout 0 (one line per distinct text, all its times stacked), 1 (one line per
  // item), 2 (texts only, no header) or 3 (as 1 with whole seconds). Empty for an empty store.
  // Works on a sorted view of the items, so the store itself never changes, not even for a moment.
  std::string BuildText(int layout) const;
  // The header lines of Info, without a line end after the last one.
  std::string BuildHeader() const;
  // Writes BuildText(0) at the stream's position. \throws EWriteError
  void SaveToStream(std::ostream& stream) const;
  void SaveToStream(TStream& stream) const;
  // Creates or replaces the file. \throws EFCreateError when it cannot be created, EWriteError
  // ("Cannot write file "<name>"") when it cannot be written.
  void SaveToFile(const std::string& fileName) const;
  // The layout 0 LRC text of the items of [rangeStart, rangeEnd), times counted from rangeStart,
  // with the given header; a sentence that runs into the range starts it at 00:00.00. Empty when
  // nothing falls in the range.
  std::string ExtractSegment(std::int32_t rangeStart, std::int32_t rangeEnd, const TLRCInfo& info) const;

  TLRCInfo Info;

 private:
  // Index of the line item at t, or -1.
  int LineItemAt(std::int32_t t) const;
  const TLyricItem& At(int index, const char* operation) const;

  std::vector<TLyricItem> items_;
  bool showAll_ = true;
};
