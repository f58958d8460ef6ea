// brevanto-cli encipher: makes the stored form of a text, as the build does for its own texts.

#include <cstdint>
#include <iostream>
#include <string>

#include "AES.h"
#include "CliCommand.h"

namespace {

// Parses the arguments into a key, a key size selector and a text, then prints what EncryptString
// makes of them. Parsing finishes before anything is printed, so a wrong command line ends in
// UsageError with no output.
struct EncipherArgs {
  std::string key;
  std::uint8_t keySize = 0;
  std::string text;
};

EncipherArgs ParseEncipherArgs(const cli::Args& args) {
  EncipherArgs out;
  // Presence is kept apart from the values, so an empty argument still counts as given.
  bool haveKey = false, haveText = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--key" || a == "--key-size") {
      if (i + 1 >= args.size()) throw cli::UsageError(a + " needs a value");
      // Moving i past the value keeps it from being read as TEXT on the next round.
      const std::string& value = args[++i];
      if (a == "--key") {
        out.key = value;
        haveKey = true;
      } else if (value == "0" || value == "1" || value == "2") {
        // Only one-digit strings get here, so "2" gives '2' - '0' = 2, while "02" is refused.
        out.keySize = static_cast<std::uint8_t>(value[0] - '0');
      } else {
        throw cli::UsageError("--key-size must be 0, 1 or 2");
      }
    } else if (haveText) {
      throw cli::UsageError("one TEXT only");
    } else {
      out.text = a;
      haveText = true;
    }
  }
  // Checked after the loop because options and TEXT may come in any order.
  if (!haveKey) throw cli::UsageError("--key is required");
  if (!haveText) throw cli::UsageError("TEXT is required");
  return out;
}

}  // namespace

BREVANTO_CLI_COMMAND("encipher", "encipher --key KEY [--key-size N] TEXT",
                     "print the stored form (upper-case hex) of TEXT; N 0, 1, 2 = AES-128, 192, 256",
                     [](const cli::Args& args) -> int {
                       const EncipherArgs parsed = ParseEncipherArgs(args);
                       std::cout << EncryptString(parsed.text, parsed.key, parsed.keySize) << "\n";
                       return 0;
                     });
