#include "DisplayText.h"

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

// Text of a file, decoded as Chinese and Western files are most often saved: UTF-8 when the bytes
// are valid UTF-8 (a leading byte order mark dropped), else GB18030 where they read as Chinese
// text, else Latin-1. Of longer bytes, the first Limit (to the character before).
QString DecodeFileText(QByteArrayView Bytes, qsizetype Limit) {
  const bool isUtf8 = Bytes.isValidUtf8();
  qsizetype shown = std::min<qsizetype>(Bytes.size(), Limit);
  if (isUtf8) {
    while (shown < Bytes.size() && shown > 0 && (static_cast<unsigned char>(Bytes[shown]) & 0xC0) == 0x80)
      --shown;  // not inside a character
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    return utf8.decode(Bytes.first(shown));  // the decoder drops a leading byte order mark
  }
  QStringDecoder gb18030("GB18030", QStringConverter::Flag::Stateless);
  qsizetype end = 0;
  if (gb18030.isValid() && LooksLikeGb18030(Bytes, shown, end)) return gb18030.decode(Bytes.first(end));
  // Anything else is taken for Latin-1 (a Qt without ICU knows no GB18030 either): each byte a
  // character, never a replacement mark.
  return QString::fromLatin1(Bytes.first(shown));
}

}  // namespace

QString LyricLineForDisplay(const std::string& Bytes) {
  // Laid out, a character costs the label tens of bytes: a line of megabytes would take the
  // window's memory by the gigabyte, and it shows a few hundred characters at most.
  return DecodeFileText(QByteArrayView(Bytes.data(), static_cast<qsizetype>(Bytes.size())),
                        kLyricLineShownBytes);
}

QString PathForDisplay(const std::string& Path) {
  const QByteArrayView whole(Path.data(), static_cast<qsizetype>(Path.size()));
  if (whole.isValidUtf8()) return QString::fromUtf8(whole);
  // Each name on its own: a name from a Windows archive in GBK may lie in a folder named in UTF-8.
  QString shown;
  qsizetype start = 0;
  while (start <= whole.size()) {
    qsizetype slash = whole.indexOf('/', start);
    if (slash < 0) slash = whole.size();
    const QByteArrayView name = whole.sliced(start, slash - start);
    shown += DecodeFileText(name, name.size());
    if (slash < whole.size()) shown += QLatin1Char('/');
    start = slash + 1;
  }
  return shown;
}
