// The LRC reader: a single forward scan that tries a tag at every "[" and skips whatever does not
// read as one. Its grammar is deliberately loose (blanks inside tags, any digit count, a stray
// second fraction) because LRC files in the wild are; it never rejects a text.

#include <algorithm>
#include <cstdint>
#include <istream>
#include <vector>

#include "LRCHandle.h"
#include "LrcBytes.h"
#include "TStream.h"

namespace {

enum class ByteClass { Digit, Letter, Sign, Other };

ByteClass ClassOf(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b >= '0' && b <= '9') return ByteClass::Digit;
  if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) return ByteClass::Letter;
  if ((b >= 33 && b <= 47) || (b >= 58 && b <= 64) || (b >= 91 && b <= 96) || (b >= 123 && b <= 126))
    return ByteClass::Sign;
  return ByteClass::Other;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Decimal with an optional sign, within 32 bits; anything else does not convert.
bool DecimalToInt32(std::string_view text, std::int32_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  long long magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > 2147483648LL) return false;
  }
  if (!negative && magnitude > 2147483647LL) return false;
  value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return true;
}

// One reading of one text. Positions count from 1 to Len, as in the format's own description,
// which keeps the position arithmetic (a "[" directly after the last "]", five bytes after a "[")
// readable; 0 means "none".
class LrcReader {
 public:
  LrcReader(std::string_view text, TLyricHandle& store)
      : text_(text), len_(static_cast<Position>(text.size())), store_(store) {}

  // Appends one item per time tag, in text order, and fills the store's header.
  void Run();

 private:
  using Position = long long;
  enum class TagKind { None, Time };
  enum class Separator { Close, Colon, Dot, Wrong };
  enum class Outcome { Accept, Restart, GoOn };

  char At(Position p) const { return text_[static_cast<std::size_t>(p - 1)]; }
  // Bytes from..to, both inclusive; empty when to < from.
  std::string_view Bytes(Position from, Position to) const {
    if (to < from) return {};
    return text_.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1));
  }
  // Position of the first c at or after from and before limit (default: to the end), or 0.
  // Callers that only care about a byte before some position pass it as the limit, so that
  // files without any CR (LF-only line ends) are not searched to their end for every line.
  Position FindByte(char c, Position from, Position limit = -1) const {
    const Position first = from < 1 ? 1 : from;
    const Position end = (limit < 0 || limit > len_ + 1) ? len_ + 1 : limit;
    if (first >= end) return 0;
    const std::string_view window = Bytes(first, end - 1);
    const std::size_t found = window.find(c);
    return found == std::string_view::npos ? 0 : first + static_cast<Position>(found);
  }

  // The end of the line that From is in: its first CR or LF at or after From and before Limit,
  // else Limit (default: the end of the text, one past the last byte).
  Position LineEnd(Position from, Position limit = -1) const {
    const Position end = (limit < 0 || limit > len_ + 1) ? len_ + 1 : limit;
    const Position cr = FindByte('\r', from, end);
    const Position lf = FindByte('\n', from, cr != 0 ? cr : end);
    return lf != 0 ? lf : cr != 0 ? cr : end;
  }

  bool FindNextTag();
  void Restart();
  Outcome ReadTimeTagParts();
  Outcome ReadFraction();
  bool ReadNumber();
  Separator ReadSeparator();
  bool ReadToken();
  bool ReadHeaderTag();
  void AddTimeTag(std::string_view tagText, const std::string& lineText);

  std::string_view text_;
  Position len_;
  TLyricHandle& store_;

  Position pos_ = 1;
  Position tagStart_ = 0;
  Position tagEnd_ = 0;
  std::string tagText_;
  TagKind tagKind_ = TagKind::None;
  std::string_view token_;
  ByteClass tokenClass_ = ByteClass::Other;
  Position tokenPos_ = 0;
};

void LrcReader::Run() {
  std::vector<std::string> pendingTags;
  Position lastTagEnd = 0;  // "A": the "]" of the last time tag
  while (FindNextTag()) {
    if (!pendingTags.empty()) {
      if (tagKind_ == TagKind::Time && lastTagEnd == tagStart_ - 1) {
        pendingTags.push_back(tagText_);  // stacked tags share the text that follows the last one
      } else {
        const Position lineEnd = LineEnd(lastTagEnd, tagStart_);
        const std::string lineText = lrc::Trim(Bytes(lastTagEnd + 1, lineEnd - 1));
        for (const auto& tag : pendingTags) AddTimeTag(tag, lineText);
        pendingTags.clear();
      }
    }
    if (tagKind_ == TagKind::Time && pendingTags.empty()) pendingTags.push_back(tagText_);
    lastTagEnd = tagEnd_;
  }
  if (!pendingTags.empty()) {
    const Position lineEnd = LineEnd(lastTagEnd);
    const std::string lineText = lrc::Trim(Bytes(lastTagEnd + 1, lineEnd - 1));
    for (const auto& tag : pendingTags) AddTimeTag(tag, lineText);
  }
}

// Gives up the current candidate and moves to the next "[" after its "[".
void LrcReader::Restart() {
  tagKind_ = TagKind::None;
  tagText_.clear();
  tagStart_ = FindByte('[', tagStart_ + 1);
  if (tagStart_ != 0) pos_ = tagStart_ + 1;
}

bool LrcReader::FindNextTag() {
  Restart();
  bool accepted = false;
  // A tag needs at least five bytes after its "[".
  while (!accepted && tagStart_ != 0 && len_ - tagStart_ > 4 && pos_ < len_) {
    const char c = At(pos_);
    if (ClassOf(c) == ByteClass::Digit || c == '-') {
      tagKind_ = TagKind::Time;
      if (c == '-') {
        tagText_ += '-';
        ++pos_;
      }
      switch (ReadTimeTagParts()) {
        case Outcome::Accept: accepted = true; break;
        case Outcome::Restart: Restart(); break;
        case Outcome::GoOn: break;  // a stray separator after the fraction: read on from here
      }
    } else if (ClassOf(c) == ByteClass::Letter) {
      if (ReadHeaderTag())
        accepted = true;
      else
        Restart();
    } else {
      Restart();
    }
  }
  if (!accepted) tagKind_ = TagKind::None;
  return accepted;
}

// Up to three numbers joined by ":", then "]" or a fraction.
LrcReader::Outcome LrcReader::ReadTimeTagParts() {
  for (int colons = 0;;) {
    if (!ReadNumber()) return Outcome::Restart;
    switch (ReadSeparator()) {
      case Separator::Close: return Outcome::Accept;
      case Separator::Dot: return ReadFraction();
      case Separator::Wrong: return Outcome::Restart;
      case Separator::Colon:
        if (colons == 2) return Outcome::Restart;
        tagText_ += ':';
        ++colons;
        break;
    }
  }
}

LrcReader::Outcome LrcReader::ReadFraction() {
  tagText_ += '.';
  if (!ReadNumber()) return Outcome::Restart;
  return ReadSeparator() == Separator::Close ? Outcome::Accept : Outcome::GoOn;
}

bool LrcReader::ReadNumber() {
  if (!ReadToken() || tokenClass_ != ByteClass::Digit) return false;
  tagText_ += token_;
  return true;
}

LrcReader::Separator LrcReader::ReadSeparator() {
  if (!ReadToken() || tokenClass_ != ByteClass::Sign) return Separator::Wrong;
  switch (token_[0]) {
    case ']': tagEnd_ = tokenPos_; return Separator::Close;
    case ':': return Separator::Colon;
    case '.': return Separator::Dot;
    default: return Separator::Wrong;
  }
}

// Skips "other" bytes, then takes one sign or a run of letters or digits. The last byte of the
// text never joins a run.
bool LrcReader::ReadToken() {
  Position p = pos_;
  while (p <= len_ && ClassOf(At(p)) == ByteClass::Other) ++p;
  if (p > len_) return false;
  tokenPos_ = p;
  tokenClass_ = ClassOf(At(p));
  Position end = p + 1;
  if (tokenClass_ != ByteClass::Sign)
    while (end < len_ && ClassOf(At(end)) == tokenClass_) ++end;
  token_ = Bytes(p, end - 1);
  pos_ = end;
  return true;
}

// Names match as prefixes: "[title:x]" matches "ti" and then fails, as "tle" is no ":".
bool LrcReader::ReadHeaderTag() {
  std::size_t field = HeaderTagNames.size();
  for (std::size_t i = 0; i < HeaderTagNames.size(); ++i) {
    const std::string_view name = HeaderTagNames[i];
    const auto size = static_cast<Position>(name.size());
    if (pos_ + size - 1 > len_) continue;
    bool match = true;
    for (Position k = 0; k < size && match; ++k)
      match = AsciiLower(At(pos_ + k)) == name[static_cast<std::size_t>(k)];
    if (match) {
      field = i;
      pos_ += size;
      break;
    }
  }
  if (field == HeaderTagNames.size()) return false;
  if (!ReadToken() || token_ != ":") return false;
  const Position close = FindByte(']', pos_);
  if (close == 0) return false;
  const Position valueEnd = LineEnd(pos_, close);
  std::string value = lrc::Trim(Bytes(pos_, valueEnd - 1));

  TLRCInfo& info = store_.Info;
  switch (field) {
    case 0: info.Title = std::move(value); break;
    case 1: info.Artist = std::move(value); break;
    case 2: info.Album = std::move(value); break;
    case 3: info.Creator = std::move(value); break;
    case 4: info.Language = std::move(value); break;
    default: DecimalToInt32(value, info.Offset); break;  // keeps its value when it does not convert
  }
  pos_ = close;
  return true;
}

// Hours and seconds count their last two digits; minutes count all of theirs (a lecture's
// "[120:00.00]" is two hours), and the fraction is a decimal fraction of a second whose first three
// digits count: "01.5" is 1500 ms, "01.50" 1500, "01.123" 1123.
void LrcReader::AddTimeTag(std::string_view tagText, const std::string& lineText) {
  bool negative = false;
  if (!tagText.empty() && tagText[0] == '-') {
    negative = true;
    tagText.remove_prefix(1);
  }
  std::string_view groups[4];
  int count = 0;
  char lastSeparator = 0;
  std::size_t p = 0;
  for (int g = 0; g < 4; ++g) {
    if (g > 0 && p >= tagText.size()) break;
    const std::size_t start = p;
    while (p < tagText.size() && ClassOf(tagText[p]) == ByteClass::Digit) ++p;
    groups[g] = tagText.substr(start, p - start);
    count = g + 1;
    if (p < tagText.size()) {
      lastSeparator = tagText[p];
      ++p;
    }
  }
  const auto lastTwo = [](std::string_view digits) {
    long long v = 0;
    for (char c : digits.substr(digits.size() > 2 ? digits.size() - 2 : 0)) v = v * 10 + (c - '0');
    return v;
  };
  const auto all = [](std::string_view digits) {
    long long v = 0;
    for (char c : digits) v = std::min(v * 10 + (c - '0'), 1LL << 40);  // far past any 32-bit time
    return v;
  };
  const auto milliseconds = [](std::string_view digits) {
    long long v = 0;
    int n = 0;
    for (; n < 3 && n < static_cast<int>(digits.size()); ++n)
      v = v * 10 + (digits[static_cast<std::size_t>(n)] - '0');
    for (; n < 3; ++n) v *= 10;
    return v;
  };

  // The groups before a fraction are, from the right, seconds, minutes and hours.
  const bool fraction = lastSeparator == '.';
  const int whole = fraction ? count - 1 : count;
  long long ms = fraction ? milliseconds(groups[count - 1]) : 0;
  if (whole >= 1) ms += lastTwo(groups[whole - 1]) * 1000;
  if (whole >= 2) ms += all(groups[whole - 2]) * 60000;
  if (whole >= 3) ms += lastTwo(groups[whole - 3]) * 3600000;
  if (negative) ms = -ms;

  // A time past what 32 bits hold stays at the last that the store can end a line before.
  ms = std::clamp<long long>(ms, -2147483647LL, 2147483646LL);

  TLyricItem item;
  item.Text = lineText;
  item.StartMs = static_cast<std::int32_t>(ms);
  item.Mark = 0;
  store_.Add(item);
}

// The UTF-8 form of UTF-16 text after its byte order mark; an unpaired surrogate or an odd last
// byte becomes U+FFFD.
std::string Utf16ToUtf8(std::string_view Bytes, bool BigEndian) {
  std::string out;
  out.reserve(Bytes.size());
  const auto unit = [&](std::size_t i) {
    const auto a = static_cast<unsigned char>(Bytes[i]);
    const auto b = static_cast<unsigned char>(Bytes[i + 1]);
    return static_cast<std::uint32_t>(BigEndian ? (a << 8 | b) : (b << 8 | a));
  };
  const auto put = [&out](std::uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  std::size_t i = 0;
  for (; i + 1 < Bytes.size(); i += 2) {
    const std::uint32_t c = unit(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < Bytes.size()) {
      const std::uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        put(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    put(c >= 0xD800 && c < 0xE000 ? 0xFFFD : c);
  }
  if (i < Bytes.size()) put(0xFFFD);
  return out;
}

}  // namespace

void TLyricHandle::LoadFromText(const std::string& original) {
  Clear();
  // Text is kept as bytes; only UTF-16, which the scan for "[" cannot read, becomes UTF-8 first.
  const bool littleEndian = original.rfind("\xFF\xFE", 0) == 0;
  const bool utf16 = littleEndian || original.rfind("\xFE\xFF", 0) == 0;
  const std::string converted = utf16 ? Utf16ToUtf8(std::string_view(original).substr(2), !littleEndian) : "";
  const std::string& text = utf16 ? converted : original;
  const std::string_view trimmed = lrc::TrimView(text);
  if (trimmed.size() <= 3) return;
  LrcReader(trimmed, *this).Run();

  SortByStart();
  // Each line lasts until one millisecond before the next starts; the last to the end of time.
  for (int i = Count() - 1; i >= 0; --i) {
    TLyricItem item = items_[static_cast<std::size_t>(i)];
    item.EndMs = i == Count() - 1 ? 2147483646 : items_[static_cast<std::size_t>(i) + 1].StartMs - 1;
    SetItem(i, item);
  }
}

void TLyricHandle::LoadFromStream(std::istream& stream) {
  std::string text;
  char buffer[65536];
  while (stream.read(buffer, sizeof buffer) || stream.gcount() > 0)
    text.append(buffer, static_cast<std::size_t>(stream.gcount()));
  if (stream.bad()) throw EReadError();
  LoadFromText(text);
}

void TLyricHandle::LoadFromStream(TStream& stream) {
  std::string text;
  char buffer[65536];
  while (const std::size_t got = stream.Read(buffer, sizeof buffer)) text.append(buffer, got);
  LoadFromText(text);
}
