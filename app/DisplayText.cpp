#include "DisplayText.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>

QString LyricLineForDisplay(const std::string& Bytes) {
  const QByteArrayView whole(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
  const bool isUtf8 = whole.isValidUtf8();
  // Laid out, a character costs the label tens of bytes: a line of megabytes would take the
  // window's memory by the gigabyte, and it shows a few hundred characters at most.
  qsizetype shown = std::min<qsizetype>(whole.size(), kLyricLineShownBytes);
  while (isUtf8 && shown < whole.size() && shown > 0 &&
         (static_cast<unsigned char>(whole[shown]) & 0xC0) == 0x80)
    --shown;  // not inside a character
  const QByteArrayView bytes = whole.first(shown);
  if (isUtf8) {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    return utf8.decode(bytes);  // the decoder drops a leading byte order mark
  }
  QStringDecoder gb18030("GB18030", QStringConverter::Flag::Stateless);
  if (gb18030.isValid()) return gb18030.decode(bytes);
  return QString::fromLatin1(bytes);  // a Qt without ICU knows no GB18030
}

QString PathForDisplay(const std::string& Path) {
  return QFile::decodeName(QByteArray(Path.data(), static_cast<qsizetype>(Path.size())));
}
