// The generated BuildTexts.h deciphers back to this build's guide text file and help-site address.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "AES.h"
#include "BuildTexts.h"
#include "TestSupport.h"

namespace {

using testsupport::ReadText;

// The third line of the settings file the build enciphers from.
std::string HelpSiteAddress() {
  std::istringstream settings(ReadText(BUILD_TEXTS_SETTINGS));
  std::string line;
  // Each getline replaces the text of the one before, so the first two lines are read just to step
  // over them.
  for (int i = 0; i < 3; ++i) std::getline(settings, line);
  return line;
}

TEST(BuildTextsTest, GuidesDecipherToTheGuideFiles) {
  const std::string guide = DecryptString(BuildTexts::kGuideTextHex, BuildTexts::kGuideKey, 0);
  EXPECT_EQ(guide, ReadText(GUIDE_TEXT_FILE));
  // The equality above would also hold if the file and the stored text were both empty; finding F5
  // rules that out.
  EXPECT_NE(guide.find("F5"), std::string::npos);
  const std::string english = DecryptString(BuildTexts::kGuideTextEnglishHex, BuildTexts::kGuideKey, 0);
  EXPECT_EQ(english, ReadText(GUIDE_TEXT_ENGLISH_FILE));
  EXPECT_NE(english.find("F5"), std::string::npos);
}

TEST(BuildTextsTest, HelpSiteDeciphersToTheAddressWithoutScheme) {
  const std::string address = DecryptString(BuildTexts::kHelpSiteHex, BuildTexts::kHelpSiteKey, 0);
  EXPECT_EQ(address, HelpSiteAddress());
  EXPECT_FALSE(address.empty());
  // With start position 0, rfind tests the beginning alone, so http further along in the address
  // would be accepted.
  EXPECT_EQ(address.rfind("http", 0), std::string::npos) << "the program adds the scheme itself";
}

TEST(BuildTextsTest, StoredFormsAreUpperCaseWithSixteenCharacterKeys) {
  for (const std::string hex :
       {BuildTexts::kGuideTextHex, BuildTexts::kGuideTextEnglishHex, BuildTexts::kHelpSiteHex}) {
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // Past the 16 digits of the length field come whole blocks of 32 digits: 80 digits leave 64,
    // which is two blocks.
    EXPECT_EQ((hex.size() - 16) % 32, 0u);
  }
  // Sixteen characters fill the selector 0 key exactly, so none is cut off and no zero bytes are
  // added.
  EXPECT_EQ(std::string(BuildTexts::kGuideKey).size(), 16u);
  EXPECT_EQ(std::string(BuildTexts::kHelpSiteKey).size(), 16u);
}

}  // namespace
