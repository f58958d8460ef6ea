/*
 * Builds single lyric items and copies a store's items out in index order, so that tests can
 * compare whole lists.
 */
#include "LyricsTestSupport.h"

namespace lyrics_test {

TLyricItem Item(std::int32_t startMs, std::int32_t endMs, std::string text, std::uint8_t mark) {
  TLyricItem item;
  item.Text = std::move(text);
  // Derived from startMs, so text and number agree.
  item.TimeText = MsToTimeText(startMs);
  item.StartMs = startMs;
  item.EndMs = endMs;
  item.Mark = mark;
  return item;
}

std::vector<TLyricItem> ItemsOf(const TLyricHandle& store) {
  std::vector<TLyricItem> items;
  for (int i = 0; i < store.Count(); ++i) items.push_back(store.GetItem(i));
  return items;
}

}  // namespace lyrics_test
