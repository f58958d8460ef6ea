#pragma once
// Records and snapshots of a lyric store, shared by the store and writer tests.

#include <cstdint>
#include <string>
#include <vector>

#include "LRCHandle.h"

namespace lyrics_test {

// An item as a provider other than the reader adds it: every field set, the canonical time text.
inline TLyricItem Item(std::int32_t startMs, std::int32_t endMs, std::string text = {},
                       std::uint8_t mark = 0) {
  TLyricItem item;
  item.Text = std::move(text);
  item.TimeText = MsToTimeText(startMs);
  item.StartMs = startMs;
  item.EndMs = endMs;
  item.Mark = mark;
  return item;
}

inline std::vector<TLyricItem> ItemsOf(const TLyricHandle& store) {
  std::vector<TLyricItem> items;
  for (int i = 0; i < store.Count(); ++i) items.push_back(store.GetItem(i));
  return items;
}

}  // namespace lyrics_test
