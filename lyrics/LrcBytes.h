#pragma once
// Byte helpers shared by the store, the reader and the writer. LRC texts are raw bytes in the
// user's code page, so only bytes 0 to 32 count as blanks and nothing from 128 up is touched.

#include <string>
#include <string_view>

namespace lrc {

inline bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

inline std::string_view TrimView(std::string_view s) {
  std::size_t begin = 0;
  std::size_t end = s.size();
  while (begin < end && IsBlank(s[begin])) ++begin;
  while (end > begin && IsBlank(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

inline std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

inline std::string TrimRight(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0 && IsBlank(s[end - 1])) --end;
  return std::string(s.substr(0, end));
}

}  // namespace lrc
