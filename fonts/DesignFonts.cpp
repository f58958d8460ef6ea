#include "DesignFonts.h"

#include <QString>
#include <QStringList>

// The Ming faces are the Song style of 宋体. insertSubstitutions skips names already listed, so
// the window and each dialog may register on their own.
void RegisterFontSubstitutes() {
  QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                             {"Nimbus Sans", "Liberation Sans", "DejaVu Sans", "WenQuanYi Zen Hei"});
  QFont::insertSubstitutions(QStringLiteral("宋体"),
                             {"SimSun", "AR PL UMing CN", "AR PL UMing TW", "WenQuanYi Zen Hei"});
}

QFont DesignFont(const char* family, int pixelSize) {
  QFont font(QString::fromUtf8(family));
  font.setPixelSize(pixelSize);
  return font;
}
