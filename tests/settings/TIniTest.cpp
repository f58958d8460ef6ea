#include "TIni.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() / ("brevanto-ini-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                                         std::to_string(counter_++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// What the window reads at start-up: the stored text, then the clamp to 10..1000.
std::int32_t ChartScaleFor(const fs::path& ini) {
  TIni store(ini.string());
  store.Section = "Config";
  store.DefaultValue = 50;
  return std::clamp(store.ReadInteger("MiliSecondsPerPixel"), 10, 1000);
}

struct StoredText {
  const char* stored;  // nullptr: no key at all
  std::int32_t read;   // ReadInteger with DefaultValue 50
  std::int32_t scale;  // after the window's clamp
};

class StoredTextTest : public ::testing::TestWithParam<StoredText> {};

TEST_P(StoredTextTest, ReadsAndClamps) {
  const auto& c = GetParam();
  TempDir dir;
  const auto ini = dir / "brevanto.ini";
  if (c.stored) WriteFile(ini, std::string("[Config]\nMiliSecondsPerPixel=") + c.stored + "\n");
  TIni store(ini.string());
  store.Section = "Config";
  store.DefaultValue = 50;
  EXPECT_EQ(store.ReadInteger("MiliSecondsPerPixel"), c.read) << (c.stored ? c.stored : "(no key)");
  EXPECT_EQ(ChartScaleFor(ini), c.scale) << (c.stored ? c.stored : "(no key)");
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoredTextTest,
    ::testing::Values(StoredText{nullptr, 50, 50}, StoredText{"abc", 50, 50}, StoredText{"", 50, 50},
                      StoredText{"0x20", 32, 32}, StoredText{"0X20", 32, 32}, StoredText{"$20", 32, 32},
                      StoredText{"0x", 50, 50}, StoredText{"-5", -5, 10}, StoredText{"+75", 75, 75},
                      StoredText{"5", 5, 10}, StoredText{"15", 15, 15}, StoredText{"5000", 5000, 1000},
                      StoredText{"  120  ", 120, 120}, StoredText{"12abc", 50, 50},
                      StoredText{"2147483647", 2147483647, 1000}, StoredText{"2147483648", 50, 50},
                      StoredText{"-2147483648", -2147483647 - 1, 10}, StoredText{"-2147483649", 50, 50},
                      StoredText{"$FFFFFFFF", -1, 10}, StoredText{"$100000000", 50, 50}, StoredText{"$", 50, 50},
                      StoredText{"1e3", 50, 50}));

TEST(TIniRead, MissingFileGivesDefaultAndCreatesNothing) {
  TempDir dir;
  const auto ini = dir / "sub" / "none.ini";
  EXPECT_EQ(ChartScaleFor(ini), 50);
  EXPECT_FALSE(fs::exists(ini));
  EXPECT_FALSE(fs::exists(ini.parent_path()));
}

TEST(TIniRead, SectionsAndKeysMatchWithoutCaseAndOnlyInTheirSection) {
  TempDir dir;
  const auto ini = dir / "a.ini";
  WriteFile(ini, "; comment\r\n[Other]\r\nMiliSecondsPerPixel=70\r\n[config]\r\nmilisecondsperpixel = 80\r\n");
  EXPECT_EQ(ChartScaleFor(ini), 80);
  WriteFile(ini, "[Other]\nMiliSecondsPerPixel=70\n");
  EXPECT_EQ(ChartScaleFor(ini), 50);
}

TEST(TIniRead, LongValueIsCutAt2047Characters) {
  // 2047 zeros then a 7: only the zeros are read.
  EXPECT_EQ(IniTextToInt(std::string(2047, '0') + "7"), 0);
  EXPECT_EQ(IniTextToInt(std::string(2046, '0') + "7"), 7);
}

TEST(TIniWrite, KeepsOtherSectionsCommentsAndOrder) {
  TempDir dir;
  const auto ini = dir / "brevanto.ini";
  const std::string before =
      "; my settings\r\n"
      "[Window]\r\n"
      "Left=10 ; keep\r\n"
      "\r\n"
      "[Config]\r\n"
      "# chart\r\n"
      "MiliSecondsPerPixel=50\r\n"
      "Other=1\r\n"
      "[Last]\r\n"
      "X=y";
  WriteFile(ini, before);
  TIni store(ini.string());
  store.Section = "Config";
  store.WriteInteger("MiliSecondsPerPixel", -120);
  std::string expected = before;
  expected.replace(expected.find("MiliSecondsPerPixel=50"), 22, "MiliSecondsPerPixel=-120");
  EXPECT_EQ(ReadFile(ini), expected);
}

TEST(TIniWrite, CreatesFileSectionAndKey) {
  TempDir dir;
  const auto ini = dir / "new.ini";
  {
    TIni store(ini.string());
    store.Section = "Config";
    store.WriteInteger("MiliSecondsPerPixel", 100);
  }
  EXPECT_EQ(ReadFile(ini), "[Config]\nMiliSecondsPerPixel=100\n");
  {
    TIni store(ini.string());
    store.Section = "Config";
    store.WriteInteger("Another", 7);
    store.Section = "Second";
    store.WriteInteger("K", 1);
  }
  EXPECT_EQ(ReadFile(ini), "[Config]\nMiliSecondsPerPixel=100\nAnother=7\n[Second]\nK=1\n");
  EXPECT_EQ(ChartScaleFor(ini), 100);
}

TEST(TIniWrite, NewKeyGoesAfterTheSectionsLastLineNotAfterBlankLines) {
  TempDir dir;
  const auto ini = dir / "a.ini";
  WriteFile(ini, "[Config]\nA=1\n\n[Next]\nB=2");
  TIni store(ini.string());
  store.Section = "Config";
  store.WriteInteger("MiliSecondsPerPixel", 30);
  EXPECT_EQ(ReadFile(ini), "[Config]\nA=1\nMiliSecondsPerPixel=30\n\n[Next]\nB=2");
}

TEST(TIniWrite, UnwritablePathRaisesTheMessageAndKeepsNothingBehind) {
  // Root ignores file permissions, so the folder is a regular file instead.
  TempDir dir;
  const auto blocker = dir / "not-a-folder";
  WriteFile(blocker, "x");
  const auto ini = blocker / "brevanto.ini";
  TIni store(ini.string());
  store.Section = "Config";
  try {
    store.WriteInteger("MiliSecondsPerPixel", 60);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + ini.string());
  }
  EXPECT_EQ(ReadFile(blocker), "x");
}

TEST(TIniName, EmptyNameIsTheExecutablesNameWithIni) {
  for (const char* name : {"", "  ", "\t\r\n"}) {
    TIni store(name);
    const fs::path exe(ExecutablePath());
    EXPECT_EQ(fs::path(store.IniFileName()).filename(), exe.stem().string() + ".ini");
    // The test folder is writable, so the portable place beside the executable is used.
    EXPECT_EQ(fs::path(store.IniFileName()).parent_path(), exe.parent_path());
  }
  TIni named("/some/where.ini");
  EXPECT_EQ(named.IniFileName(), "/some/where.ini");
}

}  // namespace
