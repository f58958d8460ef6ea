#include "DesignFonts.h"

#include <QString>
#include <QStringList>

// For 宋体, Zen Hei before the Ming faces: these are the Song style, but their Latin letters are
// typewriter glyphs whose "l" reads as "1", and the window shows Latin paths, names and, in
// English, every caption in this font. insertSubstitutions skips names already listed, so the
// window and each dialog may register on their own.
void RegisterFontSubstitutes() {
  QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                             {"Nimbus Sans", "Liberation Sans", "DejaVu Sans", "WenQuanYi Zen Hei"});
  QFont::insertSubstitutions(QStringLiteral("宋体"),
                             {"SimSun", "WenQuanYi Zen Hei", "AR PL UMing CN", "AR PL UMing TW"});
}

QFont DesignFont(const char* family, int pixelSize) {
  QFont font(QString::fromUtf8(family));
  font.setPixelSize(pixelSize);
  return font;
}
