// Sentence times as an LRC file to fill in: one line per item whatever the texts, tags with the
// minutes always written, and a file that never takes the place of one that is there.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SentenceLrc.h"
#include "TestSupport.h"

namespace {

TLyricItem Item(std::int32_t StartMs, const std::string& Text) {
  TLyricItem item;
  item.StartMs = StartMs;
  item.Text = Text;
  return item;
}

// Out of order, equal texts and starts on both sides of a minute and an hour; the store reads the
// text back to the same lines in hundredths.
TEST(SentenceLrc, OneLinePerItemInTimeOrder) {
  const std::vector<TLyricItem> items = {Item(3600000, ""), Item(59999, ""), Item(0, ""), Item(61234, "你好"),
                                         Item(4000000, "Hello")};
  const std::string text = SentenceLrcText(items);
  EXPECT_EQ(text, "[00:00.00]\r\n[00:59.99]\r\n[01:01.23]你好\r\n[01:00:00.00]\r\n[01:06:40.00]Hello\r\n");
  TLyricHandle store;
  store.LoadFromText(text);
  ASSERT_EQ(store.Count(), 5);
  const std::vector<std::int32_t> starts = {0, 59990, 61230, 3600000, 4000000};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(store.GetItem(i).StartMs, starts[static_cast<std::size_t>(i)]) << i;
  EXPECT_EQ(store.GetItem(2).Text, "你好");
  EXPECT_EQ(SentenceLrcText({}), "");
  EXPECT_EQ(SentenceLrcText(SentenceItems({360, 5480})), "[00:00.36]\r\n[00:05.48]\r\n");
}

// A name that is taken, by a file or a link to nothing, stays as it was; a free one gets the text.
TEST(SentenceLrc, ANewFileNeverReplacesOne) {
  testsupport::ScratchDir dir;
  testsupport::WriteText(dir / "taken.lrc", "kept");
  std::filesystem::create_symlink("nowhere.lrc", dir / "dangling.lrc");
  EXPECT_FALSE(CreateNewLrcFile(dir.Path("taken.lrc"), "[00:01.00]\r\n"));
  EXPECT_FALSE(CreateNewLrcFile(dir.Path("dangling.lrc"), "[00:01.00]\r\n"));
  EXPECT_EQ(testsupport::ReadText(dir / "taken.lrc"), "kept");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling.lrc"));
  EXPECT_TRUE(CreateNewLrcFile(dir.Path("new.lrc"), "[00:01.00]\r\n"));
  EXPECT_EQ(testsupport::ReadText(dir / "new.lrc"), "[00:01.00]\r\n");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"dangling.lrc", "new.lrc", "taken.lrc"}));
  EXPECT_THROW(CreateNewLrcFile(dir.Path("missing/new.lrc"), "x"), EFCreateError);
}

}  // namespace
