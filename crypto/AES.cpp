/*
 * Converts text to a hexadecimal AES form and back. Both directions choose the cipher by selector,
 * put the key text into a KeyBuffer and send whole blocks through RunEcb; the length written ahead
 * of the blocks is what lets decryption drop the zero fill. Decryption decodes the digits first,
 * then checks the length field, the selector and the block count in that order, so malformed
 * digits throw even when the selector is unknown. OpenSSL failures leave as std::runtime_error
 * through ThrowOpenSsl.
 */
#include "AES.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kBlockBytes = 16;
constexpr std::size_t kLengthBytes = 8;

struct EvpCtxDeleter {
  void operator()(EVP_CIPHER_CTX* c) const noexcept { EVP_CIPHER_CTX_free(c); }
};
using EvpCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, EvpCtxDeleter>;

// Zero-filled AES key of up to 32 bytes for one call; wiped when it goes out of scope, on every
// path, so no key stays behind in freed stack memory.
class KeyBuffer {
 public:
  KeyBuffer(const std::string& keyText, std::size_t size) {
    // With size 24, a 20-byte text leaves the last 4 bytes zero; with size 16 only its first 16
    // bytes count.
    std::memcpy(bytes_.data(), keyText.data(), std::min({keyText.size(), size, bytes_.size()}));
  }
  // A plain memset of memory about to die could be optimised away; OPENSSL_cleanse is not.
  ~KeyBuffer() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
  KeyBuffer(const KeyBuffer&) = delete;
  KeyBuffer& operator=(const KeyBuffer&) = delete;
  const unsigned char* data() const { return bytes_.data(); }

 private:
  std::array<unsigned char, 32> bytes_{};
};

// Cipher of a selector, or none for a selector outside 0..2.
const EVP_CIPHER* CipherFor(std::uint8_t keySize, std::size_t* keyBytes) {
  // keyBytes is written only for a known selector, so callers test the result for null before
  // using it.
  switch (keySize) {
    case 0: *keyBytes = 16; return EVP_aes_128_ecb();
    case 1: *keyBytes = 24; return EVP_aes_192_ecb();
    case 2: *keyBytes = 32; return EVP_aes_256_ecb();
    default: return nullptr;
  }
}

[[noreturn]] void ThrowOpenSsl(const char* what) {
  // Takes the oldest queued error; 0 means the queue is empty and the message is just the given
  // text.
  const unsigned long code = ERR_get_error();
  std::string message = what;
  if (code != 0) {
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    message += ": ";
    message += text;
  }
  // Drops whatever else is queued, so that a later failure on this thread does not report a stale
  // reason.
  ERR_clear_error();
  throw std::runtime_error(message);
}

// One pass of ECB over whole blocks, padding off, so the cipher adds and removes nothing.
std::vector<unsigned char> RunEcb(const EVP_CIPHER* cipher, const KeyBuffer& key, bool encrypt,
                                  const unsigned char* in, std::size_t size) {
  if (size == 0) return {};
  // EVP counts bytes in int; the spare block keeps the output size within int too.
  if (size > static_cast<std::size_t>(std::numeric_limits<int>::max() - int(kBlockBytes)))
    throw std::length_error("Text too long for AES");
  std::vector<unsigned char> out(size + kBlockBytes);
  EvpCtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx) ThrowOpenSsl("EVP_CIPHER_CTX_new failed");
  if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1)
    ThrowOpenSsl("AES key setup failed");
  // Needed after the init and before any data: with padding on, encryption would add a whole extra
  // block and decryption would try to strip one.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  int written = 0;
  int tail = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &written, in, static_cast<int>(size)) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + written, &tail) != 1)
    ThrowOpenSsl("AES failed");
  out.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(tail));
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string HexToStr(const std::string& hex) {
  std::string bytes;
  bytes.reserve(hex.size() / 2 + 1);
  // At an odd end substr yields one character, so "ABC" becomes the bytes AB and 0C.
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const std::string pair = hex.substr(i, 2);
    int value = 0;
    for (char c : pair) {
      const int digit = HexDigit(c);
      if (digit < 0) throw EConvertError("'0x" + pair + "' is not a valid integer value");
      value = value * 16 + digit;
    }
    bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

std::string DecryptString(const std::string& hex, const std::string& keyText, std::uint8_t keySize) {
  const std::string bytes = HexToStr(hex);
  if (bytes.size() < kLengthBytes) throw EReadError();
  std::uint64_t raw = 0;
  // Runs from byte 7 down to byte 0, so the digits 2C01 followed by twelve zeros read as 300.
  for (std::size_t i = kLengthBytes; i-- > 0;) raw = (raw << 8) | static_cast<unsigned char>(bytes[i]);
  const auto storedLength = static_cast<std::int64_t>(raw);

  std::size_t keyBytes = 0;
  const EVP_CIPHER* cipher = CipherFor(keySize, &keyBytes);
  if (cipher == nullptr) return {};
  const KeyBuffer key(keyText, keyBytes);

  const std::size_t dataBytes = bytes.size() - kLengthBytes;
  if (dataBytes % kBlockBytes != 0) throw EAESError("Invalid buffer size for decryption");
  std::vector<unsigned char> plain = RunEcb(
      cipher, key, false, reinterpret_cast<const unsigned char*>(bytes.data()) + kLengthBytes, dataBytes);

  // The stored length drops the zero fill of the last block; a negative one keeps nothing.
  std::size_t keep = plain.size();
  // The sign is tested before the unsigned cast, which would turn -1 into a huge length and keep
  // everything. Of 16 bytes, a stored 5 keeps 5 and a stored 40 keeps all 16.
  if (storedLength < 0)
    keep = 0;
  else if (static_cast<std::uint64_t>(storedLength) < keep)
    keep = static_cast<std::size_t>(storedLength);
  std::string result(reinterpret_cast<const char*>(plain.data()), keep);
  OPENSSL_cleanse(plain.data(), plain.size());
  return result;
}

std::string EncryptString(const std::string& plain, const std::string& keyText, std::uint8_t keySize) {
  std::size_t keyBytes = 0;
  const EVP_CIPHER* cipher = CipherFor(keySize, &keyBytes);
  if (cipher == nullptr) throw std::invalid_argument("AES key size selector must be 0, 1 or 2");
  const KeyBuffer key(keyText, keyBytes);

  // Rounds up to whole blocks: 5 bytes take 16, 16 stay 16, and 0 stay 0.
  std::vector<unsigned char> filled((plain.size() + kBlockBytes - 1) / kBlockBytes * kBlockBytes, 0);
  // An empty text has no fill, and memcpy must not be given the null data of an empty vector.
  if (!plain.empty()) std::memcpy(filled.data(), plain.data(), plain.size());
  const std::vector<unsigned char> cipherText = RunEcb(cipher, key, true, filled.data(), filled.size());
  OPENSSL_cleanse(filled.data(), filled.size());

  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve((kLengthBytes + cipherText.size()) * 2);
  auto length = static_cast<std::uint64_t>(plain.size());
  // Low byte first, but the high digit first within each byte, as HexToStr reads them.
  for (std::size_t i = 0; i < kLengthBytes; ++i, length >>= 8) {
    hex.push_back(kDigits[(length >> 4) & 0xF]);
    hex.push_back(kDigits[length & 0xF]);
  }
  for (unsigned char b : cipherText) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0xF]);
  }
  return hex;
}
