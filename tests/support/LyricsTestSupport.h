#pragma once
// Records and snapshots of a lyric store, shared by the store and writer tests and the media
// object's scan test.

#include <cstdint>
#include <string>
#include <vector>

#include "LRCHandle.h"

namespace lyrics_test {

// An item as a provider other than the reader adds it: every field set, the canonical time text.
TLyricItem Item(std::int32_t startMs, std::int32_t endMs, std::string text = {}, std::uint8_t mark = 0);

std::vector<TLyricItem> ItemsOf(const TLyricHandle& store);

}  // namespace lyrics_test
