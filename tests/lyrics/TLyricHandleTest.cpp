// The store's item operations, time queries, show marks, ordering and the canonical time text.

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "LRCHandle.h"
#include "LyricsTestSupport.h"

namespace {

// Checks how the store keeps its records and answers questions about a time. Add keeps a record as
// given, while SetItem, and the mark changes that write through it, trim the text and derive the
// time text from StartMs. A sentence covers StartMs to EndMs, but its text stays current until the
// next line starts. Whether that text is shown depends on its mark: 1 hides it, 2 shows it, and 0
// follows the ShowAll switch. The query tests add their items in ascending order of start.
constexpr std::int32_t kNoEnd = std::numeric_limits<std::int32_t>::max();

using lyrics_test::Item;
using lyrics_test::ItemsOf;

// --- MsToTimeText ---------------------------------------------------------------------------

struct TimeTextCase {
  std::int32_t ms;
  const char* text;
};

class MsToTimeTextTest : public ::testing::TestWithParam<TimeTextCase> {};

TEST_P(MsToTimeTextTest, GivesCanonicalText) { EXPECT_EQ(MsToTimeText(GetParam().ms), GetParam().text); }

// Milliseconds are cut to hundredths, so 9 gives 00.00 and 999 gives 00.99. Minutes appear from
// 60000 on and hours from 3600000 on, with no upper limit of two digits. The smallest value has
// the magnitude 2147483648, which does not fit 32 signed bits, so the sign has to be removed in a
// wider type.
INSTANTIATE_TEST_SUITE_P(
    Values, MsToTimeTextTest,
    ::testing::Values(TimeTextCase{0, "00.00"}, TimeTextCase{9, "00.00"}, TimeTextCase{10, "00.01"},
                      TimeTextCase{999, "00.99"}, TimeTextCase{1234, "01.23"}, TimeTextCase{59999, "59.99"},
                      TimeTextCase{60000, "01:00.00"}, TimeTextCase{61230, "01:01.23"},
                      TimeTextCase{599990, "09:59.99"}, TimeTextCase{3599990, "59:59.99"},
                      TimeTextCase{3600000, "01:00:00.00"}, TimeTextCase{3723000, "01:02:03.00"},
                      TimeTextCase{3600010, "01:00:00.01"}, TimeTextCase{360000000, "100:00:00.00"},
                      TimeTextCase{kNoEnd, "596:31:23.64"},
                      // Negative values: the same text of the magnitude, with "-" in front.
                      TimeTextCase{-1000, "-01.00"}, TimeTextCase{-5, "-00.00"},
                      TimeTextCase{-61230, "-01:01.23"}, TimeTextCase{-3723040, "-01:02:03.04"},
                      TimeTextCase{std::numeric_limits<std::int32_t>::min(), "-596:31:23.64"}));

// --- Items ----------------------------------------------------------------------------------

TEST(TLyricHandleTest, CreatedEmptyWithShowAll) {
  // ShowAll starts as true, so lines added with mark 0 are visible without a further call.
  TLyricHandle store;
  EXPECT_EQ(store.Count(), 0);
  EXPECT_FALSE(store.HasItems());
  EXPECT_TRUE(store.ShowAll());
  EXPECT_EQ(store.Info, TLRCInfo{});
}

TEST(TLyricHandleTest, AddStoresRecordAsGivenButSetItemTrimsAndDerivesTimeText) {
  TLyricItem item;
  item.Text = "  spaced \t";
  item.TimeText = "whatever";
  item.StartMs = 61230;
  item.EndMs = 70000;
  item.Mark = 1;

  TLyricHandle store;
  store.Add(item);
  EXPECT_EQ(store.GetItem(0), item);

  // The same record goes in again, this time normalised: the blanks and the tab are trimmed and
  // "whatever" gives way to the text of 61230 ms. The end and the mark pass through untouched.
  store.SetItem(0, item);
  const TLyricItem stored = store.GetItem(0);
  EXPECT_EQ(stored.Text, "spaced");
  EXPECT_EQ(stored.TimeText, "01:01.23");
  EXPECT_EQ(stored.EndMs, 70000);
  EXPECT_EQ(stored.Mark, 1);
}

TEST(TLyricHandleTest, InsertDeleteAndOrder) {
  TLyricHandle store;
  store.Add(Item(2000, 2999, "b"));
  store.Insert(0, Item(1000, 1999, "a"));
  // Index 2 equals Count() at this point: Insert accepts the place just after the last item and
  // then appends.
  store.Insert(2, Item(3000, 3999, "c"));
  ASSERT_EQ(store.Count(), 3);
  EXPECT_EQ(store.GetItem(0).Text, "a");
  EXPECT_EQ(store.GetItem(2).Text, "c");
  store.Delete(1);
  EXPECT_EQ(ItemsOf(store), (std::vector<TLyricItem>{Item(1000, 1999, "a"), Item(3000, 3999, "c")}));
}

// With one item, index 1 is already out of range for reading, setting and deleting, but for Insert
// the first bad index is 2. The snapshot shows that a refused call changes nothing.
TEST(TLyricHandleTest, IndexErrorsThrowAndLeaveStoreUnchanged) {
  TLyricHandle store;
  store.Add(Item(1000, 1999, "a"));
  const auto before = ItemsOf(store);

  EXPECT_THROW(store.GetItem(1), std::out_of_range);
  EXPECT_THROW(store.GetItem(-1), std::out_of_range);
  EXPECT_THROW(store.SetItem(1, Item(0, 0)), std::out_of_range);
  EXPECT_THROW(store.Delete(1), std::out_of_range);
  EXPECT_THROW(store.Delete(-1), std::out_of_range);
  EXPECT_THROW(store.Insert(2, Item(0, 0)), std::out_of_range);
  EXPECT_THROW(store.Insert(-1, Item(0, 0)), std::out_of_range);
  EXPECT_EQ(ItemsOf(store), before);

  try {
    store.GetItem(5);
  } catch (const std::out_of_range& e) {
    // The message has to name the index that was asked for.
    EXPECT_NE(std::string(e.what()).find("index 5"), std::string::npos) << e.what();
  }
}

// Clear resets the header along with the items, but ShowAll is a setting of the view and survives
// it.
TEST(TLyricHandleTest, ClearEmptiesItemsAndHeaderButKeepsShowAll) {
  TLyricHandle store;
  store.Add(Item(1000, 1999, "a"));
  store.Info.Title = "t";
  store.Info.Offset = 5;
  store.SetShowAll(false);
  store.Clear();
  EXPECT_FALSE(store.HasItems());
  EXPECT_EQ(store.Info, TLRCInfo{});
  EXPECT_FALSE(store.ShowAll());
}

// Items with equal starts must keep the order in which they were added, as c1, c2, c3 show. The
// negative start sorts before the rest, so times are compared as signed numbers.
TEST(TLyricHandleTest, SortByStartIsStable) {
  TLyricHandle store;
  store.Add(Item(3000, 0, "c1"));
  store.Add(Item(1000, 0, "a1"));
  store.Add(Item(3000, 0, "c2"));
  store.Add(Item(-500, 0, "neg"));
  store.Add(Item(1000, 0, "a2"));
  store.Add(Item(3000, 0, "c3"));
  store.SortByStart();
  std::vector<std::string> texts;
  for (const auto& item : ItemsOf(store)) texts.push_back(item.Text);
  EXPECT_EQ(texts, (std::vector<std::string>{"neg", "a1", "a2", "c1", "c2", "c3"}));
}

// --- Time queries ---------------------------------------------------------------------------

TEST(TLyricHandleTest, QueriesOnEmptyStoreGiveNone) {
  // Without a sentence the start is 0 and the end is kNoEnd, one more than the 2147483646 that a
  // loaded last line carries, so the two can be told apart. SetShownAt finds no line to mark and
  // must not add one.
  TLyricHandle store;
  EXPECT_EQ(store.GetSentenceStart(0), 0);
  EXPECT_EQ(store.GetSentenceEnd(0), kNoEnd);
  EXPECT_EQ(store.GetTextAt(0), "");
  EXPECT_FALSE(store.IsTextShownAt(0));
  store.SetShownAt(0, true);
  EXPECT_FALSE(store.HasItems());
}

// Two lines with a gap between them, as another provider than the reader may leave.
class TimeQueryTest : public ::testing::Test {
 protected:
  // This runs before each test, so marks set in one test do not reach the next.
  void SetUp() override {
    store.Add(Item(1000, 1999, "one"));
    store.Add(Item(3000, 3999, "two"));
  }
  TLyricHandle store;
};

// A start of 0 together with an end of kNoEnd means that no sentence covers t; the text is
// expected separately because it outlasts its sentence.
struct QueryCase {
  std::int32_t t;
  std::int32_t sentenceStart;
  std::int32_t sentenceEnd;
  const char* text;
};

// The parameter interface is added in a derived class so that TimeQueryTest itself stays usable
// with plain TEST_F.
class TimeQueryTableTest : public TimeQueryTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(TimeQueryTableTest, AnswersByTime) {
  const QueryCase& c = GetParam();
  EXPECT_EQ(store.GetSentenceStart(c.t), c.sentenceStart) << "t=" << c.t;
  EXPECT_EQ(store.GetSentenceEnd(c.t), c.sentenceEnd) << "t=" << c.t;
  EXPECT_EQ(store.GetTextAt(c.t), c.text) << "t=" << c.t;
}

// Both ends belong to the sentence: 1999 still answers with 1000 to 1999, while 2000 has no
// sentence but keeps the text "one".
INSTANTIATE_TEST_SUITE_P(
    Times, TimeQueryTableTest,
    ::testing::Values(QueryCase{-100, 0, kNoEnd, ""},         // before the first line
                      QueryCase{999, 0, kNoEnd, ""},          //
                      QueryCase{1000, 1000, 1999, "one"},     // on its start
                      QueryCase{1999, 1000, 1999, "one"},     // on its end
                      QueryCase{2000, 0, kNoEnd, "one"},      // in the gap: no sentence, the line stays
                      QueryCase{2999, 0, kNoEnd, "one"},      //
                      QueryCase{3000, 3000, 3999, "two"},     //
                      QueryCase{3999, 3000, 3999, "two"},     //
                      QueryCase{kNoEnd, 0, kNoEnd, "two"}));  // the last line stays current

// The first line ends at 999, one below the second start and so below its own, which leaves no
// time it could cover. The later of the two therefore answers for 1000.
TEST(TLyricHandleTest, EqualStartsAfterLoadingAnswerWithTheSecond) {
  TLyricHandle store;
  store.Add(Item(1000, 999, "first"));  // as the reader leaves the first of two equal starts
  store.Add(Item(1000, 2147483646, "second"));
  EXPECT_EQ(store.GetSentenceStart(1000), 1000);
  EXPECT_EQ(store.GetSentenceEnd(1000), 2147483646);
  EXPECT_EQ(store.GetTextAt(1000), "second");
}

// --- Show marks -----------------------------------------------------------------------------

TEST_F(TimeQueryTest, ShowAllFalseHidesAndSetShownAtShowsJustThatLine) {
  store.SetShowAll(false);
  EXPECT_FALSE(store.ShowAll());
  EXPECT_EQ(store.GetTextAt(1500), "");
  EXPECT_EQ(store.GetTextAt(3500), "");
  EXPECT_FALSE(store.IsTextShownAt(1500));

  // The time 3500 lies in "two", whose mark becomes 2 and overrides the switch for that line
  // alone; "one" keeps mark 0 and stays hidden.
  store.SetShownAt(3500, true);
  EXPECT_EQ(store.GetItem(1).Mark, 2);
  EXPECT_EQ(store.GetTextAt(3500), "two");
  EXPECT_TRUE(store.IsTextShownAt(3500));
  EXPECT_EQ(store.GetTextAt(1500), "");

  // Setting the switch also puts the marks back to 0, so choices made for single lines are lost
  // and have to be made again.
  store.SetShowAll(true);
  EXPECT_EQ(store.GetItem(0).Mark, 0);
  EXPECT_EQ(store.GetItem(1).Mark, 0);
  EXPECT_EQ(store.GetTextAt(1500), "one");
}

// SetShownAt picks its line as GetTextAt does, by the last start not after the time, so 2500 marks
// "one" although its sentence ended at 1999. The line is then hidden over its whole time, not just
// in the gap.
TEST_F(TimeQueryTest, HiddenMarkWinsOverShowAll) {
  store.SetShownAt(2500, false);  // the line item of the gap is "one"
  EXPECT_EQ(store.GetItem(0).Mark, 1);
  EXPECT_TRUE(store.ShowAll());
  EXPECT_EQ(store.GetTextAt(1000), "");
  EXPECT_FALSE(store.IsTextShownAt(1000));
  EXPECT_EQ(store.GetTextAt(3000), "two");
}

// At 500 no line has started yet, and the first one must not be taken in its place.
TEST_F(TimeQueryTest, SetShownAtBeforeFirstLineDoesNothing) {
  const auto before = ItemsOf(store);
  store.SetShownAt(500, false);
  EXPECT_EQ(ItemsOf(store), before);
}

TEST(TLyricHandleTest, MarksAreWrittenBackThroughSetItem) {
  TLyricItem item = Item(1000, 1999, "  padded  ");
  item.TimeText = "1";  // a provider's own time text
  TLyricHandle store;
  store.Add(item);
  // Changing the mark stores the whole record through SetItem, so the text is trimmed and the time
  // text derived as a side effect.
  store.SetShownAt(1000, true);
  EXPECT_EQ(store.GetItem(0).Text, "padded");
  EXPECT_EQ(store.GetItem(0).TimeText, "01.00");

  store.Add(item);
  // ShowAll is already true and the new item's mark is already 0, yet the call still writes the
  // items back and so normalises the second one.
  store.SetShowAll(true);
  EXPECT_EQ(store.GetItem(1).Text, "padded");
  EXPECT_EQ(store.GetItem(1).TimeText, "01.00");
}

}  // namespace
