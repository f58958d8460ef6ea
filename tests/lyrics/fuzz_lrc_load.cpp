// Fuzzes the LRC reader: whatever the text, the finished store keeps its promises, and writing it
// in any layout leaves it as it was. A broken promise aborts.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "LRCHandle.h"

namespace {

// Loads each input as LRC text, compares every item with its successor, then writes the four
// layouts and checks after each that items and header still equal the snapshots taken before.
// Check prints the broken rule and aborts, which libFuzzer reports as a crash.
void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz_lrc_load: %s\n", what);
    std::abort();
  }
}

std::vector<TLyricItem> ItemsOf(const TLyricHandle& store) {
  std::vector<TLyricItem> items;
  for (int i = 0; i < store.Count(); ++i) items.push_back(store.GetItem(i));
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TLyricHandle store;
  // The size is passed along because the input may hold zero bytes and has no terminator.
  store.LoadFromText(std::string(reinterpret_cast<const char*>(data), size));

  const std::vector<TLyricItem> items = ItemsOf(store);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const TLyricItem& item = items[i];
    Check(item.Mark == 0, "Mark is not 0");
    Check(item.TimeText == MsToTimeText(item.StartMs), "TimeText is not canonical");
    if (i + 1 < items.size()) {
      Check(item.StartMs <= items[i + 1].StartMs, "items not ascending");
      // Two equal starts are allowed, and the first then ends below its own start: 1000 and 1000
      // give an end of 999.
      Check(item.EndMs == items[i + 1].StartMs - 1, "EndMs is not one below the next start");
    } else {
      Check(item.EndMs == 2147483646, "last EndMs is not 2147483646");
    }
  }

  const TLRCInfo info = store.Info;
  for (int layout = 0; layout <= 3; ++layout) {
    const std::string text = store.BuildText(layout);
    Check(ItemsOf(store) == items, "BuildText changed the items");
    Check(store.Info == info, "BuildText changed the header");
    // Sentences without text still write their line ends, so even layout 2 cannot come out empty.
    Check(items.empty() == text.empty(), "BuildText of a store with items is empty or the other way");
  }
  return 0;
}
