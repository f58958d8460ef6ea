/*
 * Checks TIni against real files: how stored text becomes an integer, which files are refused,
 * what a write leaves unchanged, and which path an empty name resolves to. A typical test lays
 * down a file in a fresh folder, sets Section (and DefaultValue for reads) on a store, calls it,
 * then compares the file's raw bytes, so comments, order and line endings count as much as the
 * value. The helpers that read or write the scale open a store of their own, so a value passes
 * between them only through the file. The naming tests share the environment and the executable's
 * folder, which they must leave as the next one needs them.
 */
#include "TIni.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "IniFile.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ReadText;
using testsupport::WriteText;

// A fresh folder removed at the end of the scope. Not a ScratchDir, which only its owner may
// enter: the unprivileged user of the write tests must reach the settings folder inside it.
class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("brevanto-ini-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             std::to_string(counter_++));
    // The counter starts at 0 in each process, so a name can recur in a later run; whatever an
    // interrupted run left under it is cleared first.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

// What the window reads at start-up: the stored text, then the clamp to 10..1000.
std::int32_t ChartScaleFor(const fs::path& ini) {
  TIni store(ini.string());
  store.Section = "Config";
  store.DefaultValue = 50;
  // std::clamp returns a reference to one of its arguments, here temporaries; returning by value
  // copies the result before they end. The default goes through the clamp too, and 50 passes
  // unchanged.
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
  // The nullptr row writes no file at all, so it covers a missing file, while the "" row writes
  // the key with nothing after the equals sign.
  if (c.stored) WriteText(ini, std::string("[Config]\nMiliSecondsPerPixel=") + c.stored + "\n");
  TIni store(ini.string());
  store.Section = "Config";
  store.DefaultValue = 50;
  EXPECT_EQ(store.ReadInteger("MiliSecondsPerPixel"), c.read) << (c.stored ? c.stored : "(no key)");
  EXPECT_EQ(ChartScaleFor(ini), c.scale) << (c.stored ? c.stored : "(no key)");
}

// Text that is not a whole number in range gives the default instead of a partial value: "12abc"
// reads as 50, not 12. Hexadecimal may fill all 32 bits, so $FFFFFFFF reads as -1 and clamps to
// 10, while $100000000 needs a 33rd bit and gives 50. Decimal must fit the signed range:
// 2147483647 is kept and clamps to 1000, 2147483648 gives 50.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredTextTest,
    ::testing::Values(StoredText{nullptr, 50, 50}, StoredText{"abc", 50, 50}, StoredText{"", 50, 50},
                      StoredText{"0x20", 32, 32}, StoredText{"0X20", 32, 32}, StoredText{"$20", 32, 32},
                      StoredText{"0x", 50, 50}, StoredText{"-5", -5, 10}, StoredText{"+75", 75, 75},
                      StoredText{"5", 5, 10}, StoredText{"15", 15, 15}, StoredText{"5000", 5000, 1000},
                      StoredText{"  120  ", 120, 120}, StoredText{"12abc", 50, 50},
                      StoredText{"2147483647", 2147483647, 1000}, StoredText{"2147483648", 50, 50},
                      StoredText{"-2147483648", -2147483647 - 1, 10}, StoredText{"-2147483649", 50, 50},
                      StoredText{"$FFFFFFFF", -1, 10}, StoredText{"$100000000", 50, 50},
                      StoredText{"$", 50, 50}, StoredText{"1e3", 50, 50}));

TEST(TIniRead, MissingFileGivesDefaultAndCreatesNothing) {
  TempDir dir;
  // The parent folder is missing as well, so the checks below also show that reading does not
  // create folders.
  const auto ini = dir / "sub" / "none.ini";
  EXPECT_EQ(ChartScaleFor(ini), 50);
  EXPECT_FALSE(fs::exists(ini));
  EXPECT_FALSE(fs::exists(ini.parent_path()));
}

// What start-up must never read: a FIFO (it would block), a device (it would never end), a folder,
// a file past the bound. Each is refused on reading and on writing, and left as it was.
TEST(TIniRead, OnlyARegularFileWithinTheBoundIsRead) {
  // These are 32 bytes. The cases below pad them with semicolons, which form a single comment
  // line, so the file's size changes but not its settings.
  const std::string entry = "[Config]\nMiliSecondsPerPixel=20\n";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::optional<EIniRefused::TReason> refused;  // none: read as usual
  };
  const Case cases[] = {
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, EIniRefused::NotRegular},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       EIniRefused::NotRegular},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, EIniRefused::NotRegular},
      {"one byte past the bound",
       [&](const fs::path& p) {
         WriteText(p, entry + std::string(IniFile::kMaxBytes + 1 - entry.size(), ';'));
       },
       EIniRefused::TooLarge},
      {"at the bound",
       [&](const fs::path& p) { WriteText(p, entry + std::string(IniFile::kMaxBytes - entry.size(), ';')); },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto ini = dir / "brevanto.ini";
    // An ASSERT that fails inside make returns from that lambda only; the checks below still run
    // for the case.
    c.make(ini);
    // symlink_status does not follow links, so the /dev/zero case records a link here, and the
    // later comparison shows the link itself survived.
    const auto before = fs::symlink_status(ini).type();
    // Only a regular file is read here: opening the FIFO would block the test, and /dev/zero has
    // no end.
    const std::string bytes = fs::is_regular_file(fs::symlink_status(ini)) ? ReadText(ini) : std::string();
    TIni store(ini.string());
    store.Section = "Config";
    store.DefaultValue = 50;
    if (!c.refused) {
      EXPECT_EQ(store.ReadInteger("MiliSecondsPerPixel"), 20);
      continue;
    }
    // Caught by hand rather than with EXPECT_THROW, because the reason and the path carried by the
    // exception are checked too.
    try {
      store.ReadInteger("MiliSecondsPerPixel");
      ADD_FAILURE() << "read";
    } catch (const EIniRefused& e) {
      EXPECT_EQ(e.Reason, *c.refused);
      EXPECT_EQ(e.Path, ini.string());
    }
    EXPECT_THROW(store.WriteInteger("MiliSecondsPerPixel", 30), std::runtime_error);
    EXPECT_EQ(fs::symlink_status(ini).type(), before);
    // Only the oversized file has bytes to compare; for the other refused cases the unchanged type
    // is the check.
    if (!bytes.empty()) {
      EXPECT_EQ(ReadText(ini), bytes);
    }
  }
}

TEST(TIniRead, SectionsAndKeysMatchWithoutCaseAndOnlyInTheirSection) {
  TempDir dir;
  const auto ini = dir / "a.ini";
  // The wrong section comes first, so a search that ignored sections would return 70. The right
  // one differs in case, has spaces around the equals sign and ends its lines with CRLF.
  WriteText(ini,
            "; comment\r\n[Other]\r\nMiliSecondsPerPixel=70\r\n[config]\r\nmilisecondsperpixel = 80\r\n");
  EXPECT_EQ(ChartScaleFor(ini), 80);
  WriteText(ini, "[Other]\nMiliSecondsPerPixel=70\n");
  EXPECT_EQ(ChartScaleFor(ini), 50);
}

TEST(TIniRead, LongValueIsCutAt2047Characters) {
  // 2047 zeros then a 7: only the zeros are read.
  EXPECT_EQ(IniTextToInt(std::string(2047, '0') + "7"), 0);
  // Here the 7 is character 2047, the last one kept. One zero more, as above, pushes it out.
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
  WriteText(ini, before);
  TIni store(ini.string());
  store.Section = "Config";
  store.WriteInteger("MiliSecondsPerPixel", -120);
  std::string expected = before;
  // 22 is the length of the text being replaced: 19 for the key, 1 for the equals sign, 2 for
  // "50". Everything else must match byte for byte, including the CRLF endings and the last line,
  // which has none.
  expected.replace(expected.find("MiliSecondsPerPixel=50"), 22, "MiliSecondsPerPixel=-120");
  EXPECT_EQ(ReadText(ini), expected);
}

TEST(TIniWrite, CreatesFileSectionAndKey) {
  TempDir dir;
  const auto ini = dir / "new.ini";
  {
    TIni store(ini.string());
    store.Section = "Config";
    store.WriteInteger("MiliSecondsPerPixel", 100);
  }
  EXPECT_EQ(ReadText(ini), "[Config]\nMiliSecondsPerPixel=100\n");
  {
    // A second store on the same path has to keep what the first one wrote: the new key joins the
    // existing section, and the unknown section is appended at the end.
    TIni store(ini.string());
    store.Section = "Config";
    store.WriteInteger("Another", 7);
    // Section is read at each call, so changing it redirects the next write of the same store.
    store.Section = "Second";
    store.WriteInteger("K", 1);
  }
  EXPECT_EQ(ReadText(ini), "[Config]\nMiliSecondsPerPixel=100\nAnother=7\n[Second]\nK=1\n");
  EXPECT_EQ(ChartScaleFor(ini), 100);
}

TEST(TIniWrite, NewKeyGoesAfterTheSectionsLastLineNotAfterBlankLines) {
  TempDir dir;
  const auto ini = dir / "a.ini";
  WriteText(ini, "[Config]\nA=1\n\n[Next]\nB=2");
  TIni store(ini.string());
  store.Section = "Config";
  store.WriteInteger("MiliSecondsPerPixel", 30);
  // The key lands before the blank line that separates the sections, and the last line still has
  // no line ending.
  EXPECT_EQ(ReadText(ini), "[Config]\nA=1\nMiliSecondsPerPixel=30\n\n[Next]\nB=2");
}

TEST(TIniWrite, UnwritablePathRaisesTheMessageAndKeepsNothingBehind) {
  // Root ignores file permissions, so the folder is a regular file instead.
  TempDir dir;
  const auto blocker = dir / "not-a-folder";
  WriteText(blocker, "x");
  // A path below a regular file cannot be opened or created by any user, so the write fails for
  // root as well.
  const auto ini = blocker / "brevanto.ini";
  TIni store(ini.string());
  store.Section = "Config";
  try {
    store.WriteInteger("MiliSecondsPerPixel", 60);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + ini.string());
  }
  EXPECT_EQ(ReadText(blocker), "x");
}

TEST(TIniWrite, NewKeyAfterALastLineWithoutLineEndGoesOnALineOfItsOwn) {
  struct Case {
    const char* before;
    const char* after;
  };
  // The line ending follows the file: with CRLF present, both the unfinished line and the new key
  // get CRLF; with LF, or no line ending to go by as in "[Config]", they get LF. Without the added
  // ending the first case would become "A=1B=5".
  for (const Case& c :
       {Case{"[Config]\nA=1", "[Config]\nA=1\nB=5\n"}, Case{"[Config]\r\nA=1", "[Config]\r\nA=1\r\nB=5\r\n"},
        Case{"[Config]", "[Config]\nB=5\n"}, Case{"[Other]\nA=1", "[Other]\nA=1\n[Config]\nB=5\n"}}) {
    TempDir dir;
    const auto ini = dir / "a.ini";
    WriteText(ini, c.before);
    TIni store(ini.string());
    store.Section = "Config";
    store.WriteInteger("B", 5);
    EXPECT_EQ(ReadText(ini), c.after) << c.before;
    EXPECT_EQ(store.ReadInteger("B"), 5) << c.before;
  }
}

void WriteScale(const fs::path& ini, std::int32_t value) {
  TIni store(ini.string());
  store.Section = "Config";
  store.WriteInteger("MiliSecondsPerPixel", value);
}

// fs::status follows links, so for a link this gives the mode of the file it points to.
fs::perms ModeOf(const fs::path& p) { return fs::status(p).permissions(); }

TEST(TIniWrite, KeepsTheFilesModeAndOwner) {
  // A file created anew under the common umask 022 would get 0644. Neither mode equals that, so a
  // write that replaced the file without carrying its mode over would show.
  for (const auto mode : {fs::perms(0600), fs::perms(0664)}) {
    TempDir dir;
    const auto ini = dir / "brevanto.ini";
    WriteText(ini, "[Config]\nMiliSecondsPerPixel=50\n");
    fs::permissions(ini, mode);
    const bool root = ::geteuid() == 0;
    // Only root can give a file away. For another user the file already belongs to the writer, so
    // an owner check would prove nothing.
    if (root) {
      ASSERT_EQ(::chown(ini.c_str(), 65534, 65534), 0);
    }
    WriteScale(ini, 70);
    EXPECT_EQ(ChartScaleFor(ini), 70);
    EXPECT_EQ(ModeOf(ini), mode);
    struct stat st {};
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    if (root) {
      EXPECT_EQ(st.st_uid, 65534u);
    }
  }
}

TEST(TIniWrite, WritesThroughASymbolicLinkAndKeepsTheLink) {
  struct Case {
    const char* name;
    bool absolute;
    bool dangling;
  };
  for (const Case& c :
       {Case{"relative", false, false}, Case{"absolute", true, false}, Case{"dangling", false, true}}) {
    TempDir dir;
    fs::create_directories(dir / "real");
    const auto target = dir / "real" / "brevanto.ini";
    if (!c.dangling) {
      WriteText(target, "; mine\n[Config]\nMiliSecondsPerPixel=50\n");
      fs::permissions(target, fs::perms(0640));
    }
    // A relative link resolves from the folder that holds the link, not from the working
    // directory, so this leads to the same target as the absolute form.
    const fs::path pointsTo = c.absolute ? target : fs::path("real") / "brevanto.ini";
    const auto link = dir / "link.ini";
    fs::create_symlink(pointsTo, link);
    WriteScale(link, 200);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link))) << c.name;
    // The link's own text is compared, so rewriting a relative link as an absolute one would fail
    // even though it reached the same file.
    EXPECT_EQ(fs::read_symlink(link), pointsTo) << c.name;
    // The dangling case starts with no target, so the write creates it, without the comment line
    // the other cases must keep.
    EXPECT_EQ(ReadText(target), c.dangling ? "[Config]\nMiliSecondsPerPixel=200\n"
                                           : "; mine\n[Config]\nMiliSecondsPerPixel=200\n")
        << c.name;
    if (!c.dangling) {
      EXPECT_EQ(ModeOf(target), fs::perms(0640)) << c.name;
    }
  }
}

using testsupport::AsNobody;
using testsupport::kNobody;

TEST(TIniWrite, AFileOrFolderTheUserMayNotWriteIsRefusedAndKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to prepare files owned by another user";
  struct Case {
    const char* name;
    uid_t folderOwner;
    int folderMode;
    uid_t fileOwner;  // kNoFile: there is no settings file yet
    int fileMode;
    bool writable;
  };
  // chown takes this value as "leave unchanged", so it cannot be a real owner and can mark the
  // absence of a file.
  constexpr uid_t kNoFile = static_cast<uid_t>(-1);
  const std::string before = "[Config]\nMiliSecondsPerPixel=50\n";
  // In the first two cases the folder's permissions alone would let the user rename a new file
  // over the old one. The write must still be refused, because the file itself is not writable for
  // that user.
  for (const Case& c : {Case{"another user's file, shared folder", 0, 0777, 0, 0644, false},
                        Case{"own read-only file, own folder", kNobody, 0755, kNobody, 0444, false},
                        Case{"no file, read-only folder", 0, 0755, kNoFile, 0, false},
                        Case{"own file, own folder", kNobody, 0755, kNobody, 0644, true},
                        Case{"no file, own folder", kNobody, 0755, kNoFile, 0, true}}) {
    TempDir dir;
    const auto folder = dir / "settings";
    fs::create_directories(folder);
    const auto ini = folder / "brevanto.ini";
    if (c.fileOwner != kNoFile) {
      WriteText(ini, before);
      ASSERT_EQ(::chown(ini.c_str(), c.fileOwner, c.fileOwner), 0);
      fs::permissions(ini, fs::perms(c.fileMode));
    }
    ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
    fs::permissions(folder, fs::perms(c.folderMode));

    // The write runs without root's rights, which would bypass the modes set above. The result is
    // "written" or, as the check below expects, the message of the exception.
    const std::string result = AsNobody([&] {
      WriteScale(ini, 60);
      return std::string("written");
    });
    if (c.writable) {
      EXPECT_EQ(result, "written") << c.name;
      EXPECT_EQ(ChartScaleFor(ini), 60) << c.name;
    } else {
      EXPECT_EQ(result, "Unable to write to " + ini.string()) << c.name;
      if (c.fileOwner != kNoFile) {
        EXPECT_EQ(ReadText(ini), before) << c.name;
        struct stat st {};
        ASSERT_EQ(::stat(ini.c_str(), &st), 0);
        // A file replaced by the unprivileged user would now belong to that user, so the unchanged
        // owner shows that the original is still there.
        EXPECT_EQ(st.st_uid, c.fileOwner) << c.name;
        EXPECT_EQ(ModeOf(ini), fs::perms(c.fileMode)) << c.name;
      }
    }
    // Nothing is left beside the settings file.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++entries;
    // One entry when a file existed or was written, none when creation was refused; a leftover
    // temporary file would raise the count.
    EXPECT_EQ(entries, c.writable || c.fileOwner != kNoFile ? 1u : 0u) << c.name;
  }
}

using testsupport::ScopedEnv;

TEST(TIniName, EmptyNameIsTheExecutablesNameInTheUsersConfigFolder) {
  const fs::path exe(ExecutablePath());
  const std::string name = exe.stem().string() + ".ini";
  const fs::path beside = exe.parent_path() / name;
  // A file beside the executable takes precedence over the config folder, so one left by an
  // earlier run would change every name expected below.
  fs::remove(beside);
  // The test's folder is writable (to root as well): that alone never puts the file there.
  ScopedEnv home("HOME", "/home/someone");
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/tmp/config-here");
    // A name of nothing but whitespace counts as empty.
    for (const char* blank : {"", "  ", "\t\r\n"})
      EXPECT_EQ(TIni(blank).IniFileName(), "/tmp/config-here/brevanto/" + name);
  }
  // An empty XDG_CONFIG_HOME is treated like one that is not set: both fall back to .config under
  // HOME.
  for (const char* xdg : {static_cast<const char*>(nullptr), ""}) {
    ScopedEnv unsetXdg("XDG_CONFIG_HOME", xdg);
    EXPECT_EQ(TIni("").IniFileName(), "/home/someone/.config/brevanto/" + name);
  }
  TIni named("/some/where.ini");
  EXPECT_EQ(named.IniFileName(), "/some/where.ini");
}

TEST(TIniName, AFileAlreadyBesideTheExecutableIsAPortableInstall) {
  const fs::path exe(ExecutablePath());
  const fs::path beside = exe.parent_path() / (exe.stem().string() + ".ini");
  // The file must exist before the stores below are made, since its presence decides the name.
  // XDG_CONFIG_HOME is set as well, to show that the file beside the executable wins over it.
  WriteText(beside, "[Config]\nMiliSecondsPerPixel=70\n");
  ScopedEnv xdg("XDG_CONFIG_HOME", "/tmp/config-here");
  EXPECT_EQ(TIni("").IniFileName(), beside.string());
  EXPECT_EQ(ChartScaleFor(TIni("").IniFileName()), 70);
  // This folder outlives the test, unlike a TempDir, so the file has to be removed by hand. The
  // EXPECT checks above do not end the test, so a failed one still reaches this line.
  fs::remove(beside);
}

}  // namespace
