// The built program carries the guide text and the help-site address only enciphered: no line of
// the guide and not the address, in UTF-8 or UTF-16, but the stored forms of both.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "BuildTexts.h"
#include "TestSupport.h"

namespace {

using testsupport::ReadText;

// UTF-16LE of a UTF-8 text, for a program that keeps its literals as u"" or QStringLiteral.
std::string Utf16Le(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    char32_t cp = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    i += extra + 1;
    auto unit = [&out](char32_t u) {
      out.push_back(static_cast<char>(u & 0xFF));
      out.push_back(static_cast<char>(u >> 8));
    };
    if (cp >= 0x10000) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

// Guide lines long enough to be the guide's own words, not a caption the window shares with it.
std::vector<std::string> GuidePhrases() {
  std::vector<std::string> phrases;
  for (const char* file : {GUIDE_TEXT_FILE, GUIDE_TEXT_ENGLISH_FILE}) {
    std::istringstream guide(ReadText(file));
    for (std::string line; std::getline(guide, line);) {
      line.erase(0, line.find_first_not_of(' '));
      if (line.size() >= 24) phrases.push_back(line);
    }
  }
  return phrases;
}

std::string HelpSiteAddress() {
  std::istringstream settings(ReadText(BUILD_TEXTS_SETTINGS));
  std::string line;
  for (int i = 0; i < 3; ++i) std::getline(settings, line);
  return line;
}

class AppBinaryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { binary_ = new std::string(ReadText(BREVANTO_APP_BINARY)); }
  static void TearDownTestSuite() { delete binary_; }
  static bool Holds(const std::string& bytes) { return binary_->find(bytes) != std::string::npos; }
  static std::string* binary_;
};
std::string* AppBinaryTest::binary_ = nullptr;

TEST_F(AppBinaryTest, HoldsNoPlainGuideText) {
  const std::vector<std::string> phrases = GuidePhrases();
  ASSERT_GE(phrases.size(), 5u);
  for (const std::string& phrase : phrases) {
    EXPECT_FALSE(Holds(phrase)) << "plain guide line: " << phrase;
    EXPECT_FALSE(Holds(Utf16Le(phrase))) << "plain guide line (UTF-16): " << phrase;
  }
}

TEST_F(AppBinaryTest, HoldsNoPlainAddress) {
  const std::string address = HelpSiteAddress();
  ASSERT_FALSE(address.empty());
  EXPECT_FALSE(Holds(address));
  EXPECT_FALSE(Holds(Utf16Le(address)));
}

TEST_F(AppBinaryTest, HoldsTheEncipheredTexts) {
  EXPECT_TRUE(Holds(BuildTexts::kGuideTextHex)) << "the guide page does not use BuildTexts::kGuideTextHex";
  EXPECT_TRUE(Holds(BuildTexts::kGuideTextEnglishHex)) << "the English guide page is not built in";
  EXPECT_TRUE(Holds(BuildTexts::kHelpSiteHex))
      << "the help-site button does not use BuildTexts::kHelpSiteHex";
}

}  // namespace
