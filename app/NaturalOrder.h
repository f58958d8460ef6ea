#pragma once
// The order in which the piece list shows file names: as people count, so that "2.mp3" comes
// before "10.mp3". Names are the file system's bytes; no locale is asked. Free of state; any thread.

#include <string_view>

// Whether A comes before B: runs of digits compare by their value, the other bytes one by one
// with ASCII letters of either case alike (bytes from 0x80 up by their value). Names equal so
// ("02" and "2", "a" and "A") go by their bytes, so that two different names are never equal.
bool NaturalLess(std::string_view A, std::string_view B);
