// brevanto-cli encipher and decrypt: round trip, exit statuses and the error messages.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>

namespace {

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Arguments are single-quoted for the shell; none of the tests' arguments holds a quote.
CliRun Cli(const std::string& args) {
  const std::string base = ::testing::TempDir() + "brevanto_cli_crypto_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string command = std::string("'") + BREVANTO_CLI + "' " + args + " >'" + base + ".out' 2>'" + base +
                              ".err'";
  const int raw = std::system(command.c_str());
  CliRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(base + ".out"), Slurp(base + ".err")};
  std::remove((base + ".out").c_str());
  std::remove((base + ".err").c_str());
  return run;
}

TEST(CliCryptoTest, EncipherThenDecryptRoundTrips) {
  for (const char* size : {"0", "1", "2"}) {
    const CliRun enc = Cli(std::string("encipher --key 'k7Vq2mRx9LpT4wZc' --key-size ") + size + " '剪取 a piece'");
    ASSERT_EQ(enc.status, 0) << enc.err;
    const std::string hex = enc.out.substr(0, enc.out.find('\n'));
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
    const CliRun dec = Cli(std::string("decrypt --key 'k7Vq2mRx9LpT4wZc' --key-size ") + size + " " + hex);
    EXPECT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(dec.out, "剪取 a piece\n");
  }
}

TEST(CliCryptoTest, EncipherGivesTheKnownStoredForm) {
  const CliRun run = Cli("encipher --key 'Hs3nQ8yBv1XeJ6dF' 'help.example.net/page23'");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "17000000000000008C8D60815A99F98C14D09E9D609CF63BB6A37D9BCBEE3914594792961ABA0BFF\n");
}

TEST(CliCryptoTest, DecryptErrorsExitOneWithTheMessage) {
  struct Case {
    const char* hex;
    const char* message;
  };
  for (const Case& c : {Case{"ZZ", "'0xZZ' is not a valid integer value"}, Case{"00", "Stream read error"},
                        Case{"000000000000000000", "Invalid buffer size for decryption"}}) {
    const CliRun run = Cli(std::string("decrypt --key k ") + c.hex);
    EXPECT_EQ(run.status, 1) << c.hex;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST(CliCryptoTest, WrongCommandLineExitsTwo) {
  for (const char* args : {"encipher 'text'", "encipher --key k", "encipher --key k --key-size 3 t",
                           "encipher --key k a b", "decrypt --key", "decrypt --key k --key-size x 00",
                           "decrypt --key k --key-size 256 00", "decrypt 0000000000000000"}) {
    EXPECT_EQ(Cli(args).status, 2) << args;
  }
}

TEST(CliCryptoTest, DecryptSelectorOutsideGivesTheEmptyText) {
  const CliRun run = Cli("decrypt --key k --key-size 7 0000000000000000");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "\n");
}

}  // namespace
