#pragma once
// The master volume: one line of the desktop's sound server. Line kind 0 is the default sink;
// the other kinds find no line. Created for one operation and freed right after it.

#include <cstdint>
#include <string>

class TAUDIODevice {
 public:
  std::uint8_t LineKind = 0;  // 0..4; this program never changes it
  std::string LineName;       // as last read by GetLineValue(2)

  // Selector 0 volume, 1 mute, 2 the line's name into LineName (result 0). 0 without a line.
  std::uint16_t GetLineValue(int Selector);
  // Selector 0 volume, 1 mute; 2 does nothing. Returns a status that callers ignore.
  std::uint32_t SetLineValue(std::uint16_t Value, int Selector);
  std::uint16_t GetLineVolume() { return GetLineValue(0); }
  std::uint32_t SetLineVolume(std::uint16_t Value) { return SetLineValue(Value, 0); }
};

// The master volume as 0..1 (value / 65535.0); 0 without a sound server or default sink.
float GetMasterVolume();
// Levels outside 0..1 are ignored; else the line volume is set to Level * 65535, ties to even.
void SetMasterVolume(float Level);
