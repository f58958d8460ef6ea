#include "DisplayText.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>

namespace {

// Whether the first Limit bytes of Bytes read as GB18030 text a person wrote, and in End where
// its last whole character there ends. Chinese text in GBK is nearly all two-byte characters
// whose second byte is 0xA1 or above; Latin-1 text read as GB18030 pairs an accented letter with
// the ASCII letter after it, or leaves it without a second byte.
bool LooksLikeGb18030(QByteArrayView Bytes, qsizetype Limit, qsizetype& End) {
  const auto at = [&](qsizetype i) { return static_cast<unsigned char>(Bytes[i]); };
  const auto digit = [](unsigned char b) { return b >= 0x30 && b <= 0x39; };
  const auto lead = [](unsigned char b) { return b >= 0x81 && b <= 0xFE; };
  qsizetype i = 0;
  int characters = 0;
  int lowSecond = 0;
  while (i < Bytes.size() && i < Limit) {
    const unsigned char b = at(i);
    qsizetype length = 1;
    if (b >= 0x80) {
      if (!lead(b) || i + 1 >= Bytes.size()) return false;
      const unsigned char second = at(i + 1);
      if (digit(second)) {
        if (i + 3 >= Bytes.size() || !lead(at(i + 2)) || !digit(at(i + 3))) return false;
        length = 4;
      } else if (second >= 0x40 && second <= 0xFE && second != 0x7F) {
        length = 2;
        if (second < 0x80) ++lowSecond;
      } else {
        return false;
      }
      ++characters;
    }
    if (i + length > Limit) break;  // past what is shown; the rest is not looked at
    i += length;
  }
  End = i;
  return lowSecond * 4 <= characters;
}

}  // namespace

QString LyricLineForDisplay(const std::string& Bytes) {
  const QByteArrayView whole(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
  const bool isUtf8 = whole.isValidUtf8();
  // Laid out, a character costs the label tens of bytes: a line of megabytes would take the
  // window's memory by the gigabyte, and it shows a few hundred characters at most.
  qsizetype shown = std::min<qsizetype>(whole.size(), kLyricLineShownBytes);
  if (isUtf8) {
    while (shown < whole.size() && shown > 0 && (static_cast<unsigned char>(whole[shown]) & 0xC0) == 0x80)
      --shown;  // not inside a character
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    return utf8.decode(whole.first(shown));  // the decoder drops a leading byte order mark
  }
  QStringDecoder gb18030("GB18030", QStringConverter::Flag::Stateless);
  qsizetype end = 0;
  if (gb18030.isValid() && LooksLikeGb18030(whole, shown, end)) return gb18030.decode(whole.first(end));
  // Anything else is taken for Latin-1 (a Qt without ICU knows no GB18030 either): each byte a
  // character, never a replacement mark.
  return QString::fromLatin1(whole.first(shown));
}

QString PathForDisplay(const std::string& Path) {
  return QFile::decodeName(QByteArray(Path.data(), static_cast<qsizetype>(Path.size())));
}
