#include "NaturalOrder.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

unsigned char Folded(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b - 'A' + 'a') : b;
}

// <0, 0 or >0 as A sorts before, with or after B, ignoring leading zeros and the case of letters.
int CompareNatural(std::string_view A, std::string_view B) {
  std::size_t i = 0, j = 0;
  while (i < A.size() && j < B.size()) {
    if (IsDigit(A[i]) && IsDigit(B[j])) {
      while (i < A.size() && A[i] == '0') ++i;
      while (j < B.size() && B[j] == '0') ++j;
      std::size_t endA = i, endB = j;
      while (endA < A.size() && IsDigit(A[endA])) ++endA;
      while (endB < B.size() && IsDigit(B[endB])) ++endB;
      // Without leading zeros the longer run is the larger number; of equal length, the digits
      // decide. No number is ever converted, so no run is too long.
      if (endA - i != endB - j) return endA - i < endB - j ? -1 : 1;
      const int digits = A.substr(i, endA - i).compare(B.substr(j, endB - j));
      if (digits != 0) return digits;
      i = endA;
      j = endB;
      continue;
    }
    const unsigned char a = Folded(A[i]), b = Folded(B[j]);
    if (a != b) return a < b ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < A.size()) return 1;
  if (j < B.size()) return -1;
  return 0;
}

}  // namespace

bool NaturalLess(std::string_view A, std::string_view B) {
  const int natural = CompareNatural(A, B);
  if (natural != 0) return natural < 0;
  return A < B;
}
