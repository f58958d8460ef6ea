// Any text given as a stored form either deciphers or raises one of the three errors.

#include <cstddef>
#include <cstdint>
#include <string>

#include "AES.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // First byte: the selector; the rest: the hex text.
  const std::string hex(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    const std::string plain = DecryptString(hex, "k7Vq2mRx9LpT4wZc", data[0] % 4);
    if (plain.size() > hex.size() / 2) __builtin_trap();
  } catch (const EConvertError&) {
  } catch (const EReadError&) {
  } catch (const EAESError&) {
  }
  return 0;
}
