// brevanto-cli encipher / decrypt: make the stored form of a text, as the build does for its own
// texts, and decipher one exactly as the program does at run time.

#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <string>

#include "AES.h"
#include "CliCommand.h"

namespace {

struct KeyArgs {
  std::string key;
  std::uint8_t keySize = 0;
  std::string operand;  // TEXT to encipher, or HEX to decipher
};

// The selector is an 8-bit value; deciphering passes one outside 0..2 on (it gives the empty
// text), enciphering refuses it, as there is no stored form to make.
std::uint8_t ParseSelector(const std::string& value, unsigned maximum) {
  return static_cast<std::uint8_t>(cli::ParseIntegerOption(
      value, 0, maximum, "--key-size must be a number from 0 to " + std::to_string(maximum)));
}

// --key KEY [--key-size N] OPERAND, in any order.
KeyArgs ParseKeyArgs(const cli::Args& args, const std::string& operandName, unsigned maxSelector) {
  KeyArgs out;
  bool haveKey = false, haveOperand = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--key" || a == "--key-size") {
      if (i + 1 >= args.size()) throw cli::UsageError(a + " needs a value");
      const std::string& value = args[++i];
      if (a == "--key") {
        out.key = value;
        haveKey = true;
      } else {
        out.keySize = ParseSelector(value, maxSelector);
      }
    } else if (haveOperand) {
      throw cli::UsageError("one " + operandName + " only");
    } else {
      out.operand = a;
      haveOperand = true;
    }
  }
  if (!haveKey) throw cli::UsageError("--key is required");
  if (!haveOperand) throw cli::UsageError(operandName + " is required");
  return out;
}

}  // namespace

BREVANTO_CLI_COMMAND("encipher", "encipher --key KEY [--key-size N] TEXT",
                     "print the stored form (upper-case hex) of TEXT; N 0, 1, 2 = AES-128, 192, 256",
                     [](const cli::Args& args) -> int {
                       const KeyArgs parsed = ParseKeyArgs(args, "TEXT", 2);
                       std::cout << EncryptString(parsed.operand, parsed.key, parsed.keySize) << "\n";
                       return 0;
                     },
                     {"--key", "--key-size"});

BREVANTO_CLI_COMMAND("decrypt", "decrypt --key KEY [--key-size N] HEX",
                     "print the plain text of an enciphered stored form (N as for encipher)",
                     [](const cli::Args& args) -> int {
                       const KeyArgs parsed = ParseKeyArgs(args, "HEX", 255);
                       // Errors of a malformed stored form propagate: their message, exit 1.
                       std::string plain;
                       try {
                         plain = DecryptString(parsed.operand, parsed.key, parsed.keySize);
                       } catch (const EReadError&) {
                         // The library's own word for it names no stream the user gave.
                         throw std::runtime_error(
                             "HEX is too short: a stored form starts with its length, "
                             "8 bytes (16 hex digits)");
                       }
                       std::cout << plain << "\n";
                       return 0;
                     },
                     {"--key", "--key-size"});
