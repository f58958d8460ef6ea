#pragma once
// Deciphers (and, for the build and the CLI, enciphers) the texts that the program carries only
// in enciphered form. Free functions without state, callable from any thread; every call owns its
// cipher context and wipes its key buffer before it returns.
//
// Stored form: hexadecimal digits of an 8-byte little-endian signed length followed by AES-ECB
// blocks of the plain text, the last block filled up with zero bytes.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "StreamErrors.h"

// A pair of characters that is not a hexadecimal number: "'0xZZ' is not a valid integer value".
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Cipher data that is not a whole number of blocks: "Invalid buffer size for decryption".
class EAESError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Two digits per byte, either case; an odd last digit stands alone for one byte.
// \throws EConvertError for a character that is not a hexadecimal digit.
std::string HexToStr(const std::string& hex);

// The plain text of a stored form. keySize selects AES-128, -192 or -256 (0, 1, 2); the key text
// is cut or filled with zero bytes to that size. Another selector gives the empty text.
// \throws EConvertError, EAESError as named above; EReadError ("Stream read error") for fewer
//         bytes than the 8-byte length.
std::string DecryptString(const std::string& hex, const std::string& keyText, std::uint8_t keySize);

// The stored form (upper-case hexadecimal) of a plain text, the inverse of DecryptString.
// \throws std::invalid_argument for a selector other than 0, 1 or 2.
std::string EncryptString(const std::string& plain, const std::string& keyText, std::uint8_t keySize);
