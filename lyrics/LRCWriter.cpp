// The LRC writer. Texts go out as the bytes they are, with CR LF line ends and no byte order mark.

#include <algorithm>
#include <limits>
#include <ostream>
#include <string_view>
#include <unordered_map>

#include "LRCHandle.h"
#include "LrcBytes.h"
#include "TFileStream.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";

std::string TwoDigits(long long value) {
  std::string digits = std::to_string(value);
  return value < 10 ? "0" + digits : digits;
}

// "nn:ss.zz" of a non-negative time: minutes within the hour, so the hours are dropped.
std::string RangeTimeText(long long ms) {
  return TwoDigits(ms / 60000 % 60) + ":" + TwoDigits(ms / 1000 % 60) + "." + TwoDigits(ms % 1000 / 10);
}

// The time of a tag as every LRC reader reads it: "mm:ss.xx" with the minutes always there, to
// 99 of them; from 100 minutes on "hh:mm:ss.xx", which this reader takes too.
std::string TagTimeText(long long ms) {
  const long long a = ms < 0 ? -ms : ms;
  const long long minutes = a / 60000;
  std::string text = ms < 0 ? "-" : "";
  if (minutes > 99)
    text += TwoDigits(minutes / 60) + ":" + TwoDigits(minutes % 60);
  else
    text += TwoDigits(minutes);
  return text + ":" + TwoDigits(a / 1000 % 60) + "." + TwoDigits(a % 1000 / 10);
}

// What an item's tag holds: its time in the readers' form when its TimeText is the store's own
// (derived from StartMs), else the TimeText as it was given.
std::string TagTime(const TLyricItem& item) {
  if (item.TimeText == MsToTimeText(item.StartMs)) return TagTimeText(item.StartMs);
  return item.TimeText;
}

}  // namespace

std::string TLyricHandle::BuildText(int layout) const {
  if (items_.empty()) return {};

  // Sorting pointers keeps the store itself untouched, whatever happens while the text is built.
  std::vector<const TLyricItem*> sorted;
  sorted.reserve(items_.size());
  for (const auto& item : items_) sorted.push_back(&item);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const TLyricItem* a, const TLyricItem* b) { return a->StartMs < b->StartMs; });

  std::string lines;
  switch (layout) {
    case 0: {
      // Each distinct text once, on the line of its earliest time, with all its times in order.
      struct Group {
        std::string tags;
        std::string_view text;
      };
      std::vector<Group> groups;
      std::unordered_map<std::string_view, std::size_t> groupOfText;
      for (const TLyricItem* item : sorted) {
        auto [it, added] = groupOfText.try_emplace(item->Text, groups.size());
        if (added) groups.push_back({{}, item->Text});
        groups[it->second].tags.append("[").append(TagTime(*item)).append("]");
      }
      for (const auto& group : groups) lines.append(group.tags).append(group.text).append(kLineEnd);
      break;
    }
    case 1:
      for (const TLyricItem* item : sorted)
        lines.append("[").append(TagTime(*item)).append("]").append(item->Text).append(kLineEnd);
      break;
    case 2:
      for (const TLyricItem* item : sorted) lines.append(item->Text).append(kLineEnd);
      break;
    case 3:
      for (const TLyricItem* item : sorted) {
        const std::string tagTime = TagTime(*item);
        const std::string_view time = tagTime;
        lines.append("[")
            .append(time.substr(0, time.find('.')))
            .append("]")
            .append(item->Text)
            .append(kLineEnd);
      }
      break;
    default: break;  // no lines: the header alone
  }
  if (layout == 2) return lines;
  return BuildHeader().append(kLineEnd).append(lines);
}

std::string TLyricHandle::BuildHeader() const {
  std::string header;
  const auto addLine = [&header](std::string_view name, const std::string& value) {
    const std::string_view text = lrc::TrimView(value);
    if (!text.empty()) header.append("[").append(name).append(":").append(text).append("]").append(kLineEnd);
  };
  addLine("La", Info.Language);
  addLine("Ti", Info.Title);
  addLine("Al", Info.Album);
  addLine("Ar", Info.Artist);
  addLine("By", Info.Creator);
  if (Info.Offset != 0) header.append("[Offset:").append(std::to_string(Info.Offset)).append("]");
  return lrc::TrimRight(header);
}

void TLyricHandle::SaveToStream(std::ostream& stream) const {
  const std::string text = BuildText(0);
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!stream) throw EWriteError();
}

void TLyricHandle::SaveToStream(TStream& stream) const {
  const std::string text = BuildText(0);
  stream.Write(text.data(), text.size());
}

void TLyricHandle::SaveToFile(const std::string& fileName) const {
  // Built before the file is opened, so a failure here leaves an existing file as it was.
  const std::string text = BuildText(0);
  TFileStream file(fileName, TFileStream::fmCreate);
  try {
    file.Write(text.data(), text.size());
    file.Close();
  } catch (const EWriteError&) {
    throw EWriteError("Cannot write file \"" + fileName + "\"");
  }
}

std::string TLyricHandle::ExtractSegment(std::int32_t rangeStart, std::int32_t rangeEnd,
                                         const TLRCInfo& info) const {
  TLyricHandle segment;
  segment.Info = info;
  // From the last item down; the items are expected ascending.
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    if (it->StartMs >= rangeEnd) continue;
    TLyricItem copy = *it;
    if (it->StartMs >= rangeStart) {
      // 64 bits: with a negative range start the distance can exceed 32 bits.
      const long long reduced = static_cast<long long>(it->StartMs) - rangeStart;
      copy.StartMs =
          static_cast<std::int32_t>(std::min<long long>(reduced, std::numeric_limits<std::int32_t>::max()));
      copy.TimeText = RangeTimeText(reduced);
      segment.Add(copy);
      continue;
    }
    // The first item before the range ends the walk; it is kept when its sentence runs into it.
    if (it->EndMs > rangeStart) {
      copy.StartMs = 0;
      copy.TimeText = "00:00.00";
      segment.Add(copy);
    }
    break;
  }
  return segment.BuildText(0);
}
