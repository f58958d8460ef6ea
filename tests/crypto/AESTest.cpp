// Known-answer tables for HexToStr, DecryptString and EncryptString. The vectors come from
// FIPS-197 appendix C and from the openssl command line (enc -aes-*-ecb -nopad with the key
// buffer written out in full), so they do not depend on this code.

#include <gtest/gtest.h>

#include <string>

#include "AES.h"

namespace {

using namespace std::string_literals;

// Key text made of the bytes 0, 1, 2, ... n-1, as in FIPS-197 appendix C.
std::string CountingKey(std::size_t n) {
  std::string key;
  // The first byte is 0, so the key holds a NUL from the start. Pushing byte by byte keeps it,
  // where building the key from a C string would give an empty one.
  for (std::size_t i = 0; i < n; ++i) key.push_back(static_cast<char>(i));
  return key;
}

// The s suffix keeps all 16 bytes. As a plain C string the literal would end at its leading \x00
// and the constant would be empty.
const std::string kFipsPlain = "\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff"s;
// Stored form: 8-byte little-endian length 16, then the one cipher block.
const std::string kFipsC1 =
    "1000000000000000"
    "69C4E0D86A7B0430D8CDB78070B4C55A";
// Same plaintext under the 24-byte counting key, selector 1. The length field equals that of
// kFipsC1 because it is stored unenciphered; only the block depends on the key.
const std::string kFipsC2 =
    "1000000000000000"
    "DDA97CA4864CDFE06EAF70A0EC0D7191";
const std::string kFipsC3 =
    "1000000000000000"
    "8EA2B7CA516745BFEAFC49904B496089";

std::string Lower(std::string s) {
  // std::tolower is defined only for unsigned char values and EOF, so a negative char must be cast
  // first. The digits 0 to 9 pass through unchanged.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// One row of the HexToStr table. The name becomes part of the test's name, so it must be unique in
// the table and made of letters and digits; bytes is a std::string so that it can hold zero bytes.
struct HexCase {
  const char* name;
  std::string hex;
  std::string bytes;
};
class HexToStrTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexToStrTest, ReadsPairs) { EXPECT_EQ(HexToStr(GetParam().hex), GetParam().bytes); }

// Digits are taken in pairs from the left, and a digit left over at the end becomes a byte of its
// own: ABC gives AB and then 0C, not C0.
INSTANTIATE_TEST_SUITE_P(Cases, HexToStrTest,
                         ::testing::Values(HexCase{"Empty", "", ""},
                                           HexCase{"Upper", "00FF7F80", "\x00\xff\x7f\x80"s},
                                           HexCase{"Lower", "00ff7f80", "\x00\xff\x7f\x80"s},
                                           HexCase{"OddLastDigitStandsAlone", "ABC", "\xab\x0c"s},
                                           HexCase{"SingleDigit", "a", "\x0a"s}),
                         [](const auto& info) { return std::string(info.param.name); });

// One row of the DecryptString table. keySize is a selector, not a byte count: 0, 1 and 2 stand
// for keys of 16, 24 and 32 bytes. The key text may have another length, as it is cut or zero
// filled to that size.
struct DecryptCase {
  const char* name;
  std::string hex;
  std::string key;
  std::uint8_t keySize;
  std::string plain;
};
class DecryptStringTest : public ::testing::TestWithParam<DecryptCase> {};

TEST_P(DecryptStringTest, Deciphers) {
  const DecryptCase& c = GetParam();
  EXPECT_EQ(DecryptString(c.hex, c.key, c.keySize), c.plain);
}

// The stored length limits the result but never extends it. 05 keeps five of the 16 deciphered
// bytes, 0001 read little-endian is 256 and keeps all 16, and all FF is -1 and keeps none. Fifteen
// digits still make a whole length field, seven pairs and a single digit. The last row has one
// byte of data, which selector 0 would refuse as a bad size; selector 255 gives an empty result
// instead, so the selector is looked at before the data size.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecryptStringTest,
    ::testing::Values(
        DecryptCase{"FipsC1Aes128", kFipsC1, CountingKey(16), 0, kFipsPlain},
        DecryptCase{"FipsC2Aes192", kFipsC2, CountingKey(24), 1, kFipsPlain},
        DecryptCase{"FipsC3Aes256", kFipsC3, CountingKey(32), 2, kFipsPlain},
        DecryptCase{"LowerCaseHex", Lower(kFipsC1), CountingKey(16), 0, kFipsPlain},
        // A key text longer than the buffer is cut: the extra bytes change nothing.
        DecryptCase{"FipsC1KeyLongerThanBuffer", kFipsC1, CountingKey(16) + "extra", 0, kFipsPlain},
        DecryptCase{"OnlyTheLength", "0000000000000000", "k7Vq2mRx9LpT4wZc", 0, ""},
        DecryptCase{"OnlyTheLengthOddDigits", "000000000000000", "k7Vq2mRx9LpT4wZc", 0, ""},
        DecryptCase{"StoredLengthCutsTheBlock",
                    "0500000000000000"
                    "69C4E0D86A7B0430D8CDB78070B4C55A",
                    CountingKey(16), 0, "\x00\x11\x22\x33\x44"s},
        DecryptCase{"StoredLengthBeyondTheData",
                    "0001000000000000"
                    "69C4E0D86A7B0430D8CDB78070B4C55A",
                    CountingKey(16), 0, kFipsPlain},
        DecryptCase{"NegativeStoredLengthKeepsNothing",
                    "FFFFFFFFFFFFFFFF"
                    "69C4E0D86A7B0430D8CDB78070B4C55A",
                    CountingKey(16), 0, ""},
        DecryptCase{"Address23BytesInTwoBlocks",
                    "17000000000000008C8D60815A99F98C14D09E9D609CF63BB6A37D9BCBEE3914594792961ABA0BFF",
                    "Hs3nQ8yBv1XeJ6dF", 0, "help.example.net/page23"},
        DecryptCase{"KeyShorterThan16IsZeroFilled",
                    "1600000000000000D994C3BFED54E46DCEFBD23ECEC41D03D08056B4B2759BEF820D87DBCEBEF83C", "abc",
                    0, "short key, zero filled"},
        DecryptCase{"KeyLongerThan16IsCut",
                    "12000000000000009C58AB0AE166371EB8BF699F4C28B004D0AB3AF37B44443B35DC154C899027A0",
                    "0123456789abcdefXYZ", 0, "long key cut to 16"},
        DecryptCase{"Aes192KeyFilledTo24",
                    "13000000000000000C3CEB6710046F9CBD432A40CE4A4FA123B7989176DF56578683E655BF2D25BC",
                    "0123456789abcdefXYZ", 1, "AES-192, key filled"},
        DecryptCase{"Aes256KeyFilledTo32",
                    "1300000000000000E6A666D5E87E5587BAE36A8DA2880DD5D5E2AED1640E286A05FE3A88227B042D",
                    "0123456789abcdef", 2, "AES-256, key filled"},
        DecryptCase{"Utf8TextKeptAsBytes", "0C00000000000000EE07A4B27909AEF91AE502B976AAB9BE",
                    "k7Vq2mRx9LpT4wZc", 0, "中文指南"},
        DecryptCase{"SelectorOutsideGivesEmpty", kFipsC1, CountingKey(16), 3, ""},
        DecryptCase{"SelectorOutsideDeciphersNothing",
                    "0000000000000000"
                    "00",
                    "k", 255, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Names the exception class a row expects, since a class itself cannot be stored in the table.
enum class Kind { Convert, Read, Aes };
struct ErrorCase {
  const char* name;
  std::string hex;
  std::uint8_t keySize;
  Kind kind;
  std::string message;
};
class DecryptErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Each handler checks the class through kind and then the exact message, so the right text in the
// wrong class still fails. An exception of any other class leaves the body and is reported by
// GoogleTest as a failure.
TEST_P(DecryptErrorTest, RaisesWithMessage) {
  const ErrorCase& c = GetParam();
  try {
    DecryptString(c.hex, "k7Vq2mRx9LpT4wZc", c.keySize);
    // FAIL returns from the test body, so a call that raises nothing ends here and cannot pass
    // silently.
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(c.kind, Kind::Convert);
    EXPECT_EQ(e.what(), c.message);
  } catch (const EReadError& e) {
    EXPECT_EQ(c.kind, Kind::Read);
    EXPECT_EQ(e.what(), c.message);
  } catch (const EAESError& e) {
    EXPECT_EQ(c.kind, Kind::Aes);
    EXPECT_EQ(e.what(), c.message);
  }
}

// The rows also fix the order of the checks: hex digits first, then the eight length bytes, then
// the selector, then the block size. ZZ with selector 7 is therefore a convert error and 00 with
// selector 9 a read error. Data that is not a multiple of 16 bytes is refused even when the stored
// length is 0, as in OneByteOfData.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecryptErrorTest,
    ::testing::Values(
        ErrorCase{"NotHex", "ZZ00000000000000", 0, Kind::Convert, "'0xZZ' is not a valid integer value"},
        ErrorCase{"SecondDigitNotHex", "000G000000000000", 0, Kind::Convert,
                  "'0x0G' is not a valid integer value"},
        ErrorCase{"OddLastDigitNotHex", "0000000000000000Z", 0, Kind::Convert,
                  "'0xZ' is not a valid integer value"},
        ErrorCase{"Space", "0 00000000000000", 0, Kind::Convert, "'0x0 ' is not a valid integer value"},
        ErrorCase{"Prefix", "0x00000000000000", 0, Kind::Convert, "'0x0x' is not a valid integer value"},
        ErrorCase{"ConvertBeforeSelector", "ZZ", 7, Kind::Convert, "'0xZZ' is not a valid integer value"},
        ErrorCase{"EmptyHex", "", 0, Kind::Read, "Stream read error"},
        ErrorCase{"SevenBytes", "00000000000000", 0, Kind::Read, "Stream read error"},
        ErrorCase{"ReadBeforeSelector", "00", 9, Kind::Read, "Stream read error"},
        ErrorCase{"OneByteOfData", "0000000000000000A", 0, Kind::Aes, "Invalid buffer size for decryption"},
        ErrorCase{"FifteenBytesOfData",
                  "1000000000000000"
                  "69C4E0D86A7B0430D8CDB78070B4C5",
                  0, Kind::Aes, "Invalid buffer size for decryption"},
        ErrorCase{"SeventeenBytesOfData",
                  "1000000000000000"
                  "69C4E0D86A7B0430D8CDB78070B4C55A00",
                  2, Kind::Aes, "Invalid buffer size for decryption"}),
    [](const auto& info) { return std::string(info.param.name); });

// EXPECT_THROW also accepts derived classes, so this holds as long as the convert error can be
// caught as std::runtime_error.
TEST(HexToStrTest, ConvertErrorIsARuntimeError) { EXPECT_THROW(HexToStr("0g"), std::runtime_error); }

// The comparison is exact, so the hex must be upper case, and a plaintext of exactly 16 bytes must
// give one block with no padding block after it.
TEST(EncryptStringTest, MatchesFipsVectors) {
  EXPECT_EQ(EncryptString(kFipsPlain, CountingKey(16), 0), kFipsC1);
  EXPECT_EQ(EncryptString(kFipsPlain, CountingKey(24), 1), kFipsC2);
  EXPECT_EQ(EncryptString(kFipsPlain, CountingKey(32), 2), kFipsC3);
}

// The 23 bytes are filled up to 32, giving two blocks, and the stored 17 (hex for 23) tells
// DecryptString where to cut. An empty text has no block at all, just the length field.
TEST(EncryptStringTest, FillsTheLastBlockAndStoresTheLength) {
  EXPECT_EQ(EncryptString("help.example.net/page23", "Hs3nQ8yBv1XeJ6dF", 0),
            "17000000000000008C8D60815A99F98C14D09E9D609CF63BB6A37D9BCBEE3914594792961ABA0BFF");
  EXPECT_EQ(EncryptString("", "k7Vq2mRx9LpT4wZc", 0), "0000000000000000");
}

TEST(EncryptStringTest, RoundTripsEverySizeAndSelector) {
  const std::string key = "k7Vq2mRx9LpT4wZc";
  for (std::uint8_t keySize = 0; keySize <= 2; ++keySize) {
    // Sizes on and around the block edges; 705 is 44 whole blocks and one byte more.
    for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 705u}) {
      std::string plain;
      // 37 is odd, so the pattern runs through all 256 byte values in a long text. Index 83 gives
      // 3072, a zero byte, which shows that the text is not cut at a NUL.
      for (std::size_t i = 0; i < size; ++i) plain.push_back(static_cast<char>(i * 37 + 1));
      const std::string hex = EncryptString(plain, key, keySize);
      // Two digits a byte: 16 for the length field and 32 for each block begun. Size 17 gives 16 +
      // 2 * 32 = 80, size 0 gives 16.
      EXPECT_EQ(hex.size(), 16 + (size + 15) / 16 * 32) << size;
      EXPECT_EQ(DecryptString(hex, key, keySize), plain) << "size " << size << " selector " << int(keySize);
    }
  }
}

// Here the two directions differ: EncryptString throws for selector 3, while DecryptString returns
// an empty text for it.
TEST(EncryptStringTest, RefusesSelectorOutside) {
  EXPECT_THROW(EncryptString("text", "k7Vq2mRx9LpT4wZc", 3), std::invalid_argument);
}

}  // namespace
