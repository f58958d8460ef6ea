// The LRC reader over a table of texts, its header tags and the guarantees of a finished store.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "LRCHandle.h"

namespace {

using Lines = std::vector<std::pair<std::int32_t, std::string>>;  // StartMs, Text

// Reduces the store to start and text pairs in index order, so one comparison with a literal list
// checks the count, the order, the times and the texts together. EndMs, Mark and TimeText are left
// out; ExpectFinished covers those.
Lines LinesOf(const TLyricHandle& store) {
  Lines lines;
  for (int i = 0; i < store.Count(); ++i) lines.emplace_back(store.GetItem(i).StartMs, store.GetItem(i).Text);
  return lines;
}

// What every finished reading promises, whatever the text.
void ExpectFinished(const TLyricHandle& store) {
  // An empty store passes with nothing checked, so callers pair this with a check of the items or
  // their count.
  for (int i = 0; i < store.Count(); ++i) {
    const TLyricItem item = store.GetItem(i);
    // Adds the item index to a failure message, which otherwise would show only this shared
    // helper's line.
    SCOPED_TRACE("item " + std::to_string(i));
    EXPECT_EQ(item.Mark, 0);
    EXPECT_EQ(item.TimeText, MsToTimeText(item.StartMs));
    if (i + 1 < store.Count()) {
      // Equal starts are allowed, hence LE and not LT.
      EXPECT_LE(item.StartMs, store.GetItem(i + 1).StartMs);
      // Ends are derived from the next start: items at 1000 and 2000 give the first an end of
      // 1999.
      EXPECT_EQ(item.EndMs, store.GetItem(i + 1).StartMs - 1);
    } else {
      // The last item has no successor, so its end is a fixed 2147483646, the same value a next
      // start of 2147483647 would give.
      EXPECT_EQ(item.EndMs, 2147483646);
    }
  }
}

// One row of the table: the text to load and the items expected from it. The expected items are
// listed in order of time, not of appearance: a text with 10.500 before 9.010 expects 9010 first.
// An empty list means that the text yields no item at all.
struct ReaderCase {
  const char* name;
  std::string text;
  Lines lines;
};

// GoogleTest finds this through the argument's namespace, so it must stay beside ReaderCase.
// Without it a failing row would be printed as raw bytes instead of its name.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class LrcReaderTableTest : public ::testing::TestWithParam<ReaderCase> {};

// Runs once per row with a fresh store, and applies the general guarantees to each text besides
// its own expected lines.
TEST_P(LrcReaderTableTest, ReadsLines) {
  TLyricHandle store;
  store.LoadFromText(GetParam().text);
  EXPECT_EQ(LinesOf(store), GetParam().lines);
  ExpectFinished(store);
}

// Times add up in milliseconds: "[01:02.03]" is 60000 + 2000 + 30 = 62030, and "[100:75.00]" is
// 6000000 + 75000, with no limit of 59 on the seconds. "[1.2.3]" reads as 1.23 seconds. The bytes
// after "[" decide whether a short tag counts: "[12]x" has four and is none, "[12]ab" has five and
// is one. When adding rows, split a literal after a hex escape if a hex digit follows, as after
// "\x80", or the escape swallows the digit.
INSTANTIATE_TEST_SUITE_P(
    Texts, LrcReaderTableTest,
    ::testing::Values(
        // Tag forms and their times.
        ReaderCase{"MinutesSecondsHundredths", "[01:02.03]x", {{62030, "x"}}},
        ReaderCase{"SecondsOnly", "[12]ab", {{12000, "ab"}}},
        ReaderCase{"SecondsAndHundredths", "[59.99]x", {{59990, "x"}}},
        ReaderCase{"MinutesSeconds", "[01:02]x", {{62000, "x"}}},
        ReaderCase{"Hours", "[1:02:03]x", {{3723000, "x"}}},
        ReaderCase{"HoursWithFraction", "[01:02:03.04]x", {{3723040, "x"}}},
        ReaderCase{"Negative", "[-00:01.00]x", {{-1000, "x"}}},
        // The fraction is a decimal fraction of a second, of which three digits count.
        ReaderCase{"OneDigitFractionIsTenths", "[00:01.5]x", {{1500, "x"}}},
        ReaderCase{"ThreeDigitFractionIsMilliseconds", "[00:01.123]x", {{1123, "x"}}},
        ReaderCase{
            "ThreeDigitFractionWithZeros", "[00:10.500]x\r\n[00:09.010]y", {{9010, "y"}, {10500, "x"}}},
        ReaderCase{"FourDigitFractionCountsThree", "[00:01.1239]x", {{1123, "x"}}},
        // Minutes keep all their digits; seconds and hours their last two.
        ReaderCase{"MinutesKeepAllDigitsSecondsTheLastTwo", "[100:75.00]x", {{6075000, "x"}}},
        ReaderCase{"TwoHoursInMinutes", "[120:00.00]x", {{7200000, "x"}}},
        ReaderCase{"HoursKeepTheLastTwoDigits", "[101:02:03]x", {{3723000, "x"}}},
        ReaderCase{"MinutesPast32BitsStayAtTheLastTime", "[99999999999:00]x", {{2147483646, "x"}}},
        ReaderCase{"SecondFractionDotIsDropped", "[1.2.3]x", {{1230, "x"}}},
        ReaderCase{"FourNumbersAreNoTag", "[1:2:3:4]ab\r\n[00:02.00]y", {{2000, "y"}}},
        ReaderCase{"LetterInsideIsNoTag", "[00:0a.00]ab\r\n[00:02.00]y", {{2000, "y"}}},
        // Blanks: not after "[", but anywhere between the parts.
        ReaderCase{"BlanksInsideTag", "[00 : 01 . 00 ]x", {{1000, "x"}}},
        ReaderCase{"BlankAfterBracketIsNoTag", "[ 00:01.00]x\r\n[00:02.00]y", {{2000, "y"}}},
        ReaderCase{"HighBytesInsideTagAreSkipped",
                   "[00\xA0:\x80"
                   "01]xy",
                   {{1000, "xy"}}},
        // Several tags and texts.
        ReaderCase{
            "StackedTagsShareText", "[00:01.00][00:10.00]Chorus", {{1000, "Chorus"}, {10000, "Chorus"}}},
        ReaderCase{
            "BlankBetweenTagsEndsFirstLine", "[00:01.00] [00:10.00]Chorus", {{1000, ""}, {10000, "Chorus"}}},
        ReaderCase{"TwoTagsOnOneLine", "[00:01.00]Hello[00:02.00]World", {{1000, "Hello"}, {2000, "World"}}},
        ReaderCase{"TagWithoutText", "[00:01.00]\r\n[00:02.00]Two", {{1000, ""}, {2000, "Two"}}},
        ReaderCase{"TextBeforeFirstTagIsDropped", "intro [00:01.00]x", {{1000, "x"}}},
        ReaderCase{"TagAtTheEnd", "xx[00:01.00]", {{1000, ""}}},
        ReaderCase{"SortedAscending",
                   "[00:05.00]b\r\n[00:01.00]a\r\n[-00:02.00]n",
                   {{-2000, "n"}, {1000, "a"}, {5000, "b"}}},
        // Line ends: CR LF, CR and LF alone each end a line.
        ReaderCase{"CrLfUntaggedLinesDropped",
                   "[00:01.00]One\r\nno tag here\r\n[00:02.00]Two\r\n",
                   {{1000, "One"}, {2000, "Two"}}},
        ReaderCase{"LfOnlyUntaggedLinesDropped",
                   "[00:01.00]One\nno tag\n[00:02.00]Two\n",
                   {{1000, "One"}, {2000, "Two"}}},
        ReaderCase{
            "LfOnlyLastLine", "[00:01.00]One\n[00:02.00]Two\ntrailing\n", {{1000, "One"}, {2000, "Two"}}},
        ReaderCase{
            "LfOnlyStackedTagsOnLinesOfTheirOwn", "[00:01.00]\n[00:02.00]Two", {{1000, ""}, {2000, "Two"}}},
        ReaderCase{"CrOnly", "[00:01.00]One\rjunk\r[00:02.00]Two\r", {{1000, "One"}, {2000, "Two"}}},
        ReaderCase{
            "TextsAreTrimmed", "[00:01.00]  \t padded \t \r\n[00:02.00]x", {{1000, "padded"}, {2000, "x"}}},
        // Bytes from 128 up are text like any other (GBK "你好").
        ReaderCase{"HighBytesKept", "[00:01.00]\xC4\xE3\xBA\xC3\r\n", {{1000, "\xC4\xE3\xBA\xC3"}}},
        // Short texts and a "[" near the end.
        ReaderCase{"ThreeBytesIsEmpty", "[1]", {}},
        ReaderCase{"ThreeBytesAfterTrimIsEmpty", " \r\n[5] \t", {}},
        ReaderCase{"FourBytesAfterBracketIsNoTag", "[12]x", {}},
        ReaderCase{"ShortClosingTagIsNoTag", "[00:01.00]x\r\n[1:2]", {{1000, "x"}}},
        ReaderCase{"FiveBytesAfterBracketIsATag", "[00:01.00]x[1:2]ab", {{1000, "x"}, {62000, "ab"}}},
        ReaderCase{"BracketAtTheEndIsText", "[00:01.00]abc[", {{1000, "abc["}}},
        ReaderCase{"UnclosedTagIsText", "[00:01.00]abc[00:02", {{1000, "abc[00:02"}}},
        ReaderCase{"NoTagsAtAll", "just some words\r\n", {}},
        // Header tags take no text, and the text after them is dropped.
        ReaderCase{"HeaderTagEndsLine", "[00:01.00]x[al:Alb]y\r\n[00:02.00]z", {{1000, "x"}, {2000, "z"}}},
        ReaderCase{"LookAlikeTagsSkipped", "[title:x][re:tool][length:03:00][00:01.00]a", {{1000, "a"}}}));

// --- Header tags ----------------------------------------------------------------------------

TEST(LrcReaderTest, HeaderTagsInAnyCaseAndPlace) {
  // Tag names match in either case, and blanks around a value are dropped, as in "[AR: Artist Name
  // ]". Header lines between the lyric lines neither end the reading nor add items.
  TLyricHandle store;
  store.LoadFromText(
      "[ti:Song]\r\n[00:01.00]one\r\n[AR: Artist Name ]\r\n[aL:Album]\r\n[By:Me]\r\n"
      "[00:02.00]two\r\n[LA:zh]\r\n[Offset:-300]");
  EXPECT_EQ(store.Info.Title, "Song");
  EXPECT_EQ(store.Info.Artist, "Artist Name");
  EXPECT_EQ(store.Info.Album, "Album");
  EXPECT_EQ(store.Info.Creator, "Me");
  EXPECT_EQ(store.Info.Language, "zh");
  EXPECT_EQ(store.Info.Offset, -300);
  // The offset is stored, never applied.
  EXPECT_EQ(LinesOf(store), (Lines{{1000, "one"}, {2000, "two"}}));
}

TEST(LrcReaderTest, LaterHeaderTagReplacesEarlier) {
  TLyricHandle store;
  // The second offset replaces the first instead of adding to it, giving 40 and not 52, and a
  // leading plus sign is accepted.
  store.LoadFromText("[ti:First]\r\n[ti:Second]\r\n[offset:12]\r\n[offset:+40]");
  EXPECT_EQ(store.Info.Title, "Second");
  EXPECT_EQ(store.Info.Offset, 40);
  EXPECT_FALSE(store.HasItems());
}

TEST(LrcReaderTest, OffsetThatDoesNotConvertKeepsItsValue) {
  // The first tag sets 12 so that a kept value can be told from a reset to 0. The bad values
  // include trailing letters, a hex form, one past the largest signed 32-bit number, and a blank
  // between sign and digits.
  for (const char* bad : {"abc", "", "12x", "0x10", "2147483648", "- 5"}) {
    TLyricHandle store;
    store.LoadFromText(std::string("[offset:12]\r\n[offset:") + bad + "]\r\n");
    EXPECT_EQ(store.Info.Offset, 12) << bad;
  }
  TLyricHandle store;
  store.LoadFromText("[offset:-2147483648]");
  // The lowest 32-bit value is still accepted. The LL suffix is there because 2147483648 alone
  // does not fit a 32-bit int before the minus applies.
  EXPECT_EQ(store.Info.Offset, -2147483648LL);
}

TEST(LrcReaderTest, HeaderValueEndsAtTheLineEnd) {
  for (const char* end : {"\r\n", "\r", "\n"}) {
    TLyricHandle store;
    // The closing bracket comes only on the next line, so the title must stop at the line end
    // without it. The tag that follows checks that reading resumes normally after the broken one.
    store.LoadFromText(std::string("[ti:Line one") + end + "line two]" + end + "[ar:\xC4\xE3]");
    EXPECT_EQ(store.Info.Title, "Line one");
    EXPECT_EQ(store.Info.Artist, "\xC4\xE3");
  }
}

// A file that starts with a UTF-16 byte order mark is read in that encoding and kept as UTF-8;
// one with the UTF-8 mark reads as if it had none.
TEST(LrcReaderTest, ByteOrderMarksChooseTheEncoding) {
  // The last character of the first lyric lies above U+FFFF, so it takes two UTF-16 units that the
  // reader must join into one four-byte UTF-8 sequence.
  const std::u16string text = u"[ti:\u6D4B\u8BD5]\r\n[00:01.50]\u4F60\u597D \U0001F600\r\n[00:02.00]two";
  const auto utf16 = [&](bool big) {
    std::string bytes = big ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t c : text) {
      const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
      // The braces build a string of exactly these two bytes; parentheses would mean a count and a
      // fill character. Appending a string also keeps the zero high byte of ASCII units. U+6D4B
      // becomes 6D 4B in big-endian order and 4B 6D in little-endian.
      bytes += big ? std::string{hi, lo} : std::string{lo, hi};
    }
    return bytes;
  };
  // The same text spelled out as UTF-8 bytes, so the expected result does not depend on the
  // conversion under test.
  const std::string utf8 =
      "[ti:\xE6\xB5\x8B\xE8\xAF\x95]\r\n[00:01.50]\xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80\r\n[00:02.00]two";
  for (const std::string& file : {utf16(false), utf16(true), "\xEF\xBB\xBF" + utf8, utf8}) {
    TLyricHandle store;
    store.LoadFromText(file);
    EXPECT_EQ(store.Info.Title, "\xE6\xB5\x8B\xE8\xAF\x95");
    ASSERT_EQ(store.Count(), 2);
    EXPECT_EQ(store.GetItem(0).StartMs, 1500);
    EXPECT_EQ(store.GetItem(0).Text, "\xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80");
    EXPECT_EQ(store.GetItem(1).Text, "two");
  }
  // An unpaired surrogate and an odd last byte are replacement marks, not lost text.
  TLyricHandle store;
  // The length is passed because the bytes contain zeros, at the first of which the string would
  // otherwise end. After the mark come "[01]a", then the unit D800, which "b" cannot complete, and
  // finally half a unit: 17 bytes in all. Each broken piece becomes U+FFFD, while "b" between them
  // survives.
  store.LoadFromText(
      std::string("\xFF\xFE[\x00"
                  "0\x00"
                  "1\x00]\x00"
                  "a\x00\x00\xD8"
                  "b\x00"
                  "c",
                  17));
  ASSERT_EQ(store.Count(), 1);
  EXPECT_EQ(store.GetItem(0).Text,
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

TEST(LrcReaderTest, TitleLookAlikeFillsNothing) {
  TLyricHandle store;
  // "title" begins with "ti" and "artist" with "ar", so a match on the first letters alone would
  // fill fields here.
  store.LoadFromText("[title:x]\r\n[artist:y]\r\n[re:tool]\r\n[ve:1.0]");
  EXPECT_EQ(store.Info, TLRCInfo{});
}

// --- Whole readings -------------------------------------------------------------------------

TEST(LrcReaderTest, EqualTimesBothKeptFirstEndsBeforeItStarts) {
  TLyricHandle store;
  store.LoadFromText("[00:01.00]a\r\n[00:01.00]b\r\n[00:03.00]c");
  ASSERT_EQ(store.Count(), 3);
  EXPECT_EQ(store.GetItem(0).StartMs, 1000);
  // The usual rule gives 1000 - 1, so the first of two equal items covers no time, and a lookup at
  // 1000 finds the second.
  EXPECT_EQ(store.GetItem(0).EndMs, 999);
  EXPECT_EQ(store.GetItem(1).StartMs, 1000);
  EXPECT_EQ(store.GetItem(1).EndMs, 2999);
  EXPECT_EQ(store.GetTextAt(1000), store.GetItem(1).Text);
  ExpectFinished(store);
}

TEST(LrcReaderTest, NegativeTimeText) {
  TLyricHandle store;
  store.LoadFromText("[-00:01.00]x");
  ASSERT_EQ(store.Count(), 1);
  // The zero minutes written in the tag do not come back: -1000 gives only sign, seconds and
  // hundredths.
  EXPECT_EQ(store.GetItem(0).TimeText, "-01.00");
}

TEST(LrcReaderTest, ReloadReplacesEverythingButShowAll) {
  TLyricHandle store;
  store.LoadFromText("[ti:Song][offset:5]\r\n[00:01.00]x");
  store.SetShowAll(false);
  store.SetShownAt(1000, true);
  // A text without tags still counts as a full load, so the earlier items and header values must
  // go, while ShowAll stays false.
  store.LoadFromText("no tags");
  EXPECT_FALSE(store.HasItems());
  EXPECT_EQ(store.Info, TLRCInfo{});
  EXPECT_FALSE(store.ShowAll());

  // The previous load left no item to inspect, so a third one supplies an item whose Mark must
  // start at 0.
  store.LoadFromText("[00:02.00]y");
  ASSERT_EQ(store.Count(), 1);
  EXPECT_EQ(store.GetItem(0).Mark, 0);
}

TEST(LrcReaderTest, LoadFromStreamReadsFromItsPosition) {
  std::istringstream stream("skipped[00:01.00]x");
  // "skipped" is seven bytes long, which puts the read position on the "[".
  stream.seekg(7);
  TLyricHandle store;
  store.LoadFromStream(stream);
  EXPECT_EQ(LinesOf(store), (Lines{{1000, "x"}}));
}

TEST(LrcReaderTest, FixtureWithCrLfAndGbkText) {
  // Binary mode hands the line ends to the reader unchanged. TEST_DATA_DIR must be a string
  // literal, since it is joined to the file name at compile time.
  std::ifstream file(TEST_DATA_DIR "/lyrics_crlf_gbk.lrc", std::ios::binary);
  ASSERT_TRUE(file);
  TLyricHandle store;
  store.LoadFromStream(file);
  // Without a byte order mark the bytes are kept as they are, so GBK text is not turned into
  // UTF-8.
  EXPECT_EQ(store.Info.Title, "\xB2\xE2\xCA\xD4");  // GBK "测试"
  EXPECT_EQ(store.Info.Artist, "Brevanto");
  EXPECT_EQ(store.Info.Offset, -300);
  // The times are expected without the offset of -300, and the item at 62030 is kept although its
  // text is empty.
  EXPECT_EQ(LinesOf(store), (Lines{{1000, "\xC4\xE3\xBA\xC3"},
                                   {5500, "second line"},
                                   {10000, "\xC4\xE3\xBA\xC3"},
                                   {62030, ""},
                                   {3723000, "an hour in"}}));
  ExpectFinished(store);
}

}  // namespace
