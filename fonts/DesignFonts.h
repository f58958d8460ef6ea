#pragma once
// The fonts the window and the dialogs were designed with are Windows fonts. Registering
// stand-ins of the same pixel height keeps their text inside the fixed control sizes on hosts
// without them. Window thread (or before any window exists).

#include <QFont>

// Maps "MS Sans Serif" and "宋体" to installed faces. Safe to call more than once.
void RegisterFontSubstitutes();

// A font of the family at a character height in pixels, as the designs give it (height -19 is
// 19 pixels whatever the screen's resolution).
QFont DesignFont(const char* family, int pixelSize);
