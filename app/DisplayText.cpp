#include "DisplayText.h"

#include <QFile>
#include <QStringDecoder>

QString LyricLineForDisplay(const std::string& Bytes) {
  QByteArrayView bytes(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  QString text = utf8.decode(bytes);
  if (!utf8.hasError()) return text;  // the decoder drops a leading byte order mark
  QStringDecoder gb18030("GB18030", QStringConverter::Flag::Stateless);
  if (gb18030.isValid()) return gb18030.decode(bytes);
  return QString::fromLatin1(bytes);  // a Qt without ICU knows no GB18030
}

QString PathForDisplay(const std::string& Path) {
  return QFile::decodeName(QByteArray(Path.data(), static_cast<qsizetype>(Path.size())));
}
