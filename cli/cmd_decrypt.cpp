// brevanto-cli decrypt: deciphers a stored form exactly as the program does at run time.

#include <charconv>
#include <cstdint>
#include <iostream>
#include <string>

#include "AES.h"
#include "CliCommand.h"

namespace {

struct DecryptArgs {
  std::string key;
  std::uint8_t keySize = 0;
  std::string hex;
};

// The selector is an 8-bit value; one outside 0..2 is passed on and gives the empty text.
std::uint8_t ParseSelector(const std::string& value) {
  unsigned parsed = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
  if (ec != std::errc() || end != value.data() + value.size() || value.empty() || parsed > 255)
    throw cli::UsageError("--key-size must be a number from 0 to 255");
  return static_cast<std::uint8_t>(parsed);
}

DecryptArgs ParseDecryptArgs(const cli::Args& args) {
  DecryptArgs out;
  bool haveKey = false, haveHex = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--key" || a == "--key-size") {
      if (i + 1 >= args.size()) throw cli::UsageError(a + " needs a value");
      const std::string& value = args[++i];
      if (a == "--key") {
        out.key = value;
        haveKey = true;
      } else {
        out.keySize = ParseSelector(value);
      }
    } else if (haveHex) {
      throw cli::UsageError("one HEX only");
    } else {
      out.hex = a;
      haveHex = true;
    }
  }
  if (!haveKey) throw cli::UsageError("--key is required");
  if (!haveHex) throw cli::UsageError("HEX is required");
  return out;
}

}  // namespace

BREVANTO_CLI_COMMAND("decrypt", "decrypt --key KEY [--key-size N] HEX",
                     "print the plain text of an enciphered stored form (N as for encipher)",
                     [](const cli::Args& args) -> int {
                       const DecryptArgs parsed = ParseDecryptArgs(args);
                       // Errors of a malformed stored form propagate: their message, exit 1.
                       std::cout << DecryptString(parsed.hex, parsed.key, parsed.keySize) << "\n";
                       return 0;
                     });
