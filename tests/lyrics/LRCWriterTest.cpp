// The LRC writer: layouts, header, segments, files and the round trip through the reader.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "LRCHandle.h"
#include "LyricsTestSupport.h"
#include "TMemoryStream.h"
#include "TestSupport.h"

namespace {

using lyrics_test::Item;
using lyrics_test::ItemsOf;

// Unsorted on purpose, with repeated texts, a time past one minute and odd EndMs and marks.
TLyricHandle LayoutStore() {
  // Sorted by StartMs the rows read Chorus 1000, Verse 5000, Chorus 10000, Outro 61230, so output
  // in insertion order would wrongly begin with the 10000 line.
  TLyricHandle store;
  store.Add(Item(10000, 3, "Chorus", 1));
  store.Add(Item(1000, 7, "Chorus", 2));
  store.Add(Item(61230, -5, "Outro", 0));
  store.Add(Item(5000, 0, "Verse", 1));
  return store;
}

// The text is the whole expected output, header included, so a stray or missing line end fails the
// case as surely as a wrong tag.
struct LayoutCase {
  int layout;
  const char* text;
};

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, BuildsLayoutAndLeavesStoreAsItWas) {
  TLyricHandle store = LayoutStore();
  store.Info.Title = "Song";
  store.Info.Artist = "Singer";
  // Both snapshots are copies taken before the call, so sorting, grouping or changing marks on the
  // store's own records would show up as a difference.
  const auto before = ItemsOf(store);
  const TLRCInfo infoBefore = store.Info;

  EXPECT_EQ(store.BuildText(GetParam().layout), GetParam().text);
  EXPECT_EQ(ItemsOf(store), before);
  EXPECT_EQ(store.Info, infoBefore);
}

// Layout 0 puts the tags of equal texts on one line at the place of the earliest, 1 writes a line
// for each item, 2 leaves out header and tags, and 3 cuts the tags to whole seconds: 61230 ms
// gives [01:01.23] in layout 1 and [01:01] in layout 3.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutTest,
    ::testing::Values(
        LayoutCase{0,
                   "[Ti:Song]\r\n[Ar:Singer]\r\n[00:01.00][00:10.00]Chorus\r\n[00:05.00]Verse\r\n[01:01.23]"
                   "Outro\r\n"},
        LayoutCase{1,
                   "[Ti:Song]\r\n[Ar:Singer]\r\n[00:01.00]Chorus\r\n[00:05.00]Verse\r\n[00:10.00]Chorus\r\n"
                   "[01:01.23]Outro\r\n"},
        LayoutCase{2, "Chorus\r\nVerse\r\nChorus\r\nOutro\r\n"},
        LayoutCase{
            3,
            "[Ti:Song]\r\n[Ar:Singer]\r\n[00:01]Chorus\r\n[00:05]Verse\r\n[00:10]Chorus\r\n[01:01]Outro\r\n"},
        LayoutCase{4, "[Ti:Song]\r\n[Ar:Singer]\r\n"},  // no such layout: header and one line end
        LayoutCase{-1, "[Ti:Song]\r\n[Ar:Singer]\r\n"}));

// The title is set to show that a header alone is not written: without items the text is empty
// even for layout 4, which is no known layout.
TEST(LrcWriterTest, EmptyStoreWritesNothing) {
  TLyricHandle store;
  store.Info.Title = "Song";
  for (int layout = 0; layout <= 4; ++layout) EXPECT_EQ(store.BuildText(layout), "") << layout;
  std::ostringstream out;
  store.SaveToStream(out);
  EXPECT_EQ(out.str(), "");
}

// The text opens with a line end because an empty header still gets the one that follows it. The
// tags ascend, 1000, 3000, 5000, although 3000 was added last.
TEST(LrcWriterTest, SameTextGroupedInTimeOrder) {
  TLyricHandle store;
  store.Add(Item(1000, 0, "la"));
  store.Add(Item(5000, 0, "la"));
  store.Add(Item(3000, 0, "la"));
  EXPECT_EQ(store.BuildText(0), "\r\n[00:01.00][00:03.00][00:05.00]la\r\n");
}

// A difference in letter case is enough to keep two lines apart, while empty texts count as equal
// and share the line at 3000 and 4000.
TEST(LrcWriterTest, GroupingIsByExactBytes) {
  TLyricHandle store;
  store.Add(Item(1000, 0, "la"));
  store.Add(Item(2000, 0, "La"));
  store.Add(Item(3000, 0, ""));
  store.Add(Item(4000, 0, ""));
  EXPECT_EQ(store.BuildText(0), "\r\n[00:01.00]la\r\n[00:02.00]La\r\n[00:03.00][00:04.00]\r\n");
}

// Tags go out in the form every LRC reader knows, the minutes always there, hours only past 99
// minutes; read back, each gives its time again.
TEST(LrcWriterTest, TagsHoldMinutesAndReadBack) {
  // 3723000 ms is 62 min 3 s, still below 100 minutes, so it stays 62:03.00; 6000000 ms is exactly
  // 100 minutes and turns into 01:40:00.00. A minus sign stands before the whole time, not before
  // one of its parts.
  const std::pair<std::int32_t, const char*> cases[] = {
      {8860, "[00:08.86]"},    {0, "[00:00.00]"},          {61230, "[01:01.23]"},  {3723000, "[62:03.00]"},
      {5999990, "[99:59.99]"}, {6000000, "[01:40:00.00]"}, {-1000, "[-00:01.00]"}, {-3723040, "[-62:03.04]"},
  };
  for (const auto& [ms, tag] : cases) {
    TLyricHandle store;
    store.Add(Item(ms, 0, "x"));
    store.SetItem(0, store.GetItem(0));  // TimeText as the store derives it
    const std::string text = store.BuildText(1);
    EXPECT_EQ(text, "\r\n" + std::string(tag) + "x\r\n") << ms;
    TLyricHandle again;
    again.LoadFromText(text);
    ASSERT_EQ(again.Count(), 1) << ms;
    // A tag holds hundredths, so only whole tens of milliseconds can come back. The cases are all
    // multiples of ten, so each start must return unchanged.
    EXPECT_EQ(again.GetItem(0).StartMs, ms / 10 * 10) << ms;
  }
}

// StartMs is 1000 for both items, so a tag of 9:99 or an empty one can only come from TimeText.
// The two equal starts also keep the order in which they were added.
TEST(LrcWriterTest, TimeTextWrittenAsStored) {
  TLyricHandle store;
  TLyricItem item = Item(1000, 0, "x");
  item.TimeText = "9:99";
  store.Add(item);
  item.TimeText = "";
  store.Add(item);
  EXPECT_EQ(store.BuildText(1), "\r\n[9:99]x\r\n[]x\r\n");
  EXPECT_EQ(store.BuildText(3), "\r\n[9:99]x\r\n[]x\r\n");
}

// The fields are set in another order than they are written, since the header has a fixed order of
// its own. Blanks and tabs around a value are trimmed, and bytes outside ASCII pass through
// unchanged. BuildHeader leaves off the last line end and BuildText adds it before the first
// sentence.
TEST(LrcWriterTest, HeaderOrderTrimAndOffsetWithoutLineEnd) {
  TLyricHandle store;
  store.Info.Title = " Title ";
  store.Info.Creator = "Maker";
  store.Info.Language = "zh";
  store.Info.Artist = "\xC4\xE3";
  store.Info.Album = "\tAlbum";
  store.Info.Offset = -300;
  EXPECT_EQ(store.BuildHeader(),
            "[La:zh]\r\n[Ti:Title]\r\n[Al:Album]\r\n[Ar:\xC4\xE3]\r\n[By:Maker]\r\n[Offset:-300]");
  store.Add(Item(1000, 0, "x"));
  EXPECT_EQ(store.BuildText(0),
            "[La:zh]\r\n[Ti:Title]\r\n[Al:Album]\r\n[Ar:\xC4\xE3]\r\n[By:Maker]\r\n[Offset:-300]\r\n[00:01."
            "00]x\r\n");
}

TEST(LrcWriterTest, HeaderNeverEndsWithLineEnd) {
  TLyricHandle store;
  EXPECT_EQ(store.BuildHeader(), "");
  store.Info.Creator = "Me";
  EXPECT_EQ(store.BuildHeader(), "[By:Me]");
  // A value of blanks alone is trimmed to nothing and its tag is left out, so the offset becomes
  // the only tag and must not be followed by a line end.
  store.Info.Creator = "   ";
  store.Info.Offset = 25;
  EXPECT_EQ(store.BuildHeader(), "[Offset:25]");
}

// --- ExtractSegment -------------------------------------------------------------------------

TLyricHandle SegmentStore() {
  // Each end is one below the next start and the last is 2147483646, the same shape the reader
  // gives a loaded store.
  TLyricHandle store;
  store.Add(Item(8000, 11999, "runs in"));
  store.Add(Item(12000, 19999, "inside"));
  store.Add(Item(20000, 2147483646, "after"));
  return store;
}

// The sentence from 8000 to 11999 is under way at 10000, so its time is raised to the range start
// and becomes 0. The next gives 12000 - 10000 = 2000. The one at 20000 is left out because the
// range end is exclusive.
TEST(ExtractSegmentTest, SentenceRunningIntoRangeStartsIt) {
  TLRCInfo info;
  info.Title = "Piece";
  EXPECT_EQ(SegmentStore().ExtractSegment(10000, 20000, info),
            "[Ti:Piece]\r\n[00:00.00]runs in\r\n[00:02.00]inside\r\n");
}

// The header passed in is empty, so just its line end is written and the store's own title must
// not appear.
TEST(ExtractSegmentTest, HeaderComesFromCallerNotStore) {
  TLyricHandle store = SegmentStore();
  store.Info.Title = "Store title";
  EXPECT_EQ(store.ExtractSegment(12000, 13000, TLRCInfo{}), "\r\n[00:00.00]inside\r\n");
}

// The sentence that remains starts 12000 - 11999 = 1 ms into the range, which is cut to
// [00:00.00].
TEST(ExtractSegmentTest, SentenceEndingAtRangeStartIsLeftOut) {
  // The sentence at 8000 ends at 11999: it does not run into a range from 11999 on.
  EXPECT_EQ(SegmentStore().ExtractSegment(11999, 13000, TLRCInfo{}), "\r\n[00:00.00]inside\r\n");
}

// One sentence ends at 1999, just before the range, and the other starts at 5000, after it. With
// no sentence to write, the given title is not written either.
TEST(ExtractSegmentTest, NothingInRangeGivesEmptyText) {
  TLyricHandle store;
  store.Add(Item(1000, 1999, "a"));
  store.Add(Item(5000, 2147483646, "b"));
  TLRCInfo info;
  info.Title = "Piece";
  EXPECT_EQ(store.ExtractSegment(2000, 4000, info), "");
  EXPECT_EQ(TLyricHandle().ExtractSegment(0, 10000, info), "");
}

// No start lies in such a range, but the sentence from 12000 to 19999 is running at 15000 and is
// kept with time 0. With the end at 9000 the sentence at 8000 starts early enough, but it is over
// at 11999.
TEST(ExtractSegmentTest, EmptyRangeKeepsOnlyRunningSentence) {
  EXPECT_EQ(SegmentStore().ExtractSegment(15000, 15000, TLRCInfo{}), "\r\n[00:00.00]inside\r\n");
  EXPECT_EQ(SegmentStore().ExtractSegment(15000, 13000, TLRCInfo{}), "\r\n[00:00.00]inside\r\n");
  // An end below the running sentence's start passes it over too.
  EXPECT_EQ(SegmentStore().ExtractSegment(15000, 9000, TLRCInfo{}), "");
}

// 5129 ms becomes 05.12, cut and not rounded. 3725000 ms is 1 h 2 min 5 s, and segment tags hold
// minutes within the hour, so it reads [02:05.00].
TEST(ExtractSegmentTest, RangeTimeDropsHoursAndTruncatesHundredths) {
  TLyricHandle store;
  store.Add(Item(5129, 5129, "a"));
  store.Add(Item(3725000, 2147483646, "b"));
  EXPECT_EQ(store.ExtractSegment(0, 2147483647, TLRCInfo{}), "\r\n[00:05.12]a\r\n[02:05.00]b\r\n");
}

// The time within the range is 2147483000 + 2147483648 = 4294966648 ms, too large for 32 signed
// bits, so the difference needs a wider type. It comes to 71582 min 46.648 s, and 71582 modulo 60
// leaves 2, hence [02:46.64].
TEST(ExtractSegmentTest, ExtremeRangeDoesNotOverflow) {
  TLyricHandle store;
  store.Add(Item(2147483000, 2147483646, "late"));
  EXPECT_EQ(store.ExtractSegment(-2147483647 - 1, 2147483647, TLRCInfo{}), "\r\n[02:46.64]late\r\n");
}

// --- Files ----------------------------------------------------------------------------------

class LrcFileTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so no test sees files left by another.
  testsupport::ScratchDir dir_;
};

TEST_F(LrcFileTest, SaveToFileReplacesExistingFile) {
  const auto path = dir_ / "song.lrc";
  // The temporary stream closes at the end of this statement, so the old text is in the file
  // before SaveToFile opens it.
  std::ofstream(path, std::ios::binary) << "an older and much longer text that must go";
  TLyricHandle store = LayoutStore();
  store.SaveToFile(path.string());
  EXPECT_EQ(testsupport::ReadText(path), store.BuildText(0));
}

// The parent folder has to exist beforehand: saving does not create it but throws.
TEST_F(LrcFileTest, SaveToFileInMissingFolderThrows) {
  TLyricHandle store = LayoutStore();
  EXPECT_THROW(store.SaveToFile((dir_ / "missing" / "song.lrc").string()), std::runtime_error);
}

TEST(LrcWriterTest, SaveToStreamWritesAtPositionAndReportsFailure) {
  TLyricHandle store;
  store.Add(Item(1000, 0, "x"));
  std::ostringstream out;
  out << "before";
  store.SaveToStream(out);
  EXPECT_EQ(out.str(), "before\r\n[00:01.00]x\r\n");

  // The bad bit is set before the save, so the write cannot succeed and the failure must come out
  // as an exception.
  std::ostringstream broken;
  broken.setstate(std::ios::badbit);
  EXPECT_THROW(store.SaveToStream(broken), std::runtime_error);
}

// Through the program's own streams: the text goes in at the position, and is read back from a
// position to the end.
TEST(LrcWriterTest, SavesToAndLoadsFromAByteStream) {
  TLyricHandle store;
  store.Add(Item(1000, 0, "x"));
  store.Info.Title = "t";
  TMemoryStream stream;
  stream.Write("before", 6);
  store.SaveToStream(stream);
  const std::vector<std::uint8_t>& bytes = stream.Bytes();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "before" + store.BuildText(0));

  // The save leaves the position at the end. Going back to 6, the length of "before", makes the
  // load start at the lyric text.
  stream.SetPosition(6);
  TLyricHandle loaded;
  loaded.LoadFromStream(stream);
  EXPECT_EQ(ItemsOf(loaded).size(), 1u);
  EXPECT_EQ(loaded.GetItem(0).Text, "x");
  EXPECT_EQ(loaded.Info, store.Info);
}

// --- Round trips ----------------------------------------------------------------------------

class RoundTripTest : public ::testing::TestWithParam<int> {};

TEST_P(RoundTripTest, LayoutReadsBackToSameLinesTimesAndHeader) {
  TLyricHandle original;
  // The input mixes a text with two tags, a negative time, an hour tag, an empty sentence and
  // several header tags on one line. The copy is compared with the loaded store and not with this
  // text, so the writer may spell and order things its own way.
  original.LoadFromText(
      "[00:01.00][00:10.00]Chorus\r\n[00:05.00]Verse\r\n[-00:02.50]before\r\n[01:01.23]\xC4\xE3\xBA\xC3\r\n"
      "[01:02:03.04]late\r\n[00:07.00]\r\n[ti:Song][by:Me][la:zh][ar:\xC4\xE3][al:Album][offset:-300]");

  TLyricHandle copy;
  copy.LoadFromText(original.BuildText(GetParam()));
  EXPECT_EQ(ItemsOf(copy), ItemsOf(original));
  EXPECT_EQ(copy.Info, original.Info);
}

// Only these two layouts keep both the header and the hundredths: 2 drops the tags and 3 the
// fractions, so neither could give the same items again.
INSTANTIATE_TEST_SUITE_P(GroupedAndOnePerLine, RoundTripTest, ::testing::Values(0, 1));

}  // namespace
