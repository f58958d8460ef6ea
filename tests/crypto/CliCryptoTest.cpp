// brevanto-cli encipher and decrypt: round trip, exit statuses and the error messages.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using testsupport::CliResult;
using testsupport::RunCli;

// Drives the command-line tool through RunCli and checks its exit status, output and error text.
// Enciphered hex is fed back to decrypt for key sizes 0 to 2, and one fixed text pins the stored
// bytes, which a round trip alone would not. Status 1 marks HEX that cannot be deciphered, status
// 2 a wrong command line.
TEST(CliCryptoTest, EncipherThenDecryptRoundTrips) {
  for (const char* size : {"0", "1", "2"}) {
    const CliResult enc =
        RunCli({"encipher", "--key", "k7Vq2mRx9LpT4wZc", "--key-size", size, "剪取 a piece"});
    ASSERT_EQ(enc.status, 0) << enc.err;
    // The line end must go, or it would become part of the HEX argument of decrypt.
    const std::string hex = enc.out.substr(0, enc.out.find('\n'));
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
    const CliResult dec = RunCli({"decrypt", "--key", "k7Vq2mRx9LpT4wZc", "--key-size", size, hex});
    EXPECT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(dec.out, "剪取 a piece\n");
  }
}

TEST(CliCryptoTest, EncipherGivesTheKnownStoredForm) {
  const CliResult run = RunCli({"encipher", "--key", "Hs3nQ8yBv1XeJ6dF", "help.example.net/page23"});
  EXPECT_EQ(run.status, 0);
  // The first 16 digits are the length, low byte first: 0x17 is the 23 characters of the text. The
  // other 64 digits are 32 bytes, as 23 fills two 16-byte AES blocks.
  EXPECT_EQ(run.out, "17000000000000008C8D60815A99F98C14D09E9D609CF63BB6A37D9BCBEE3914594792961ABA0BFF\n");
}

TEST(CliCryptoTest, DecryptErrorsExitOneWithTheMessage) {
  struct Case {
    const char* hex;
    const char* message;
  };
  const char* const tooShort =
      "HEX is too short: a stored form starts with its length, 8 bytes (16 hex digits)";
  // The lengths run around the 8-byte start: 1, 0 and 7 bytes are too short, while 9 bytes pass
  // that check and fail on the single byte after it.
  for (const Case& c :
       {Case{"ZZ", "'0xZZ' is not a valid integer value"}, Case{"00", tooShort}, Case{"", tooShort},
        Case{"00000000000000", tooShort}, Case{"000000000000000000", "Invalid buffer size for decryption"}}) {
    const CliResult run = RunCli({"decrypt", "--key", "k", c.hex});
    EXPECT_EQ(run.status, 1) << c.hex;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST(CliCryptoTest, WrongCommandLineExitsTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"encipher", "text"},
      {"encipher", "--key", "k"},
      {"encipher", "--key", "k", "--key-size", "3", "t"},
      {"encipher", "--key", "k", "a", "b"},
      {"decrypt", "--key"},
      {"decrypt", "--key", "k", "--key-size", "x", "00"},
      {"decrypt", "--key", "k", "--key-size", "256", "00"},
      {"decrypt", "0000000000000000"},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(RunCli(args).status, 2) << args[0] << " " << args.size();
  }
}

TEST(CliCryptoTest, DecryptSelectorOutsideGivesTheEmptyText) {
  // Decrypt accepts selector 7, though encipher exits 2 on 3.
  const CliResult run = RunCli({"decrypt", "--key", "k", "--key-size", "7", "0000000000000000"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "\n");
}

}  // namespace
