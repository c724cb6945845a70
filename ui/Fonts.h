#pragma once

#include <QFont>

namespace ui {

// The text height the layout was drawn for: Tahoma 8 pt at 96 dots per inch.
inline constexpr int kBaseTextHeight = 13;

// Makes Tahoma available where Wine brings one that fontconfig does not list. Returns whether
// Tahoma can be used.
bool LoadTahoma();

// Tahoma 8 pt, or the system font's family at 8 pt where there is no Tahoma, in whole pixels
// for a screen of dpi dots per inch (11 px at 96).
QFont WindowFontFor(double dpi, bool tahoma);

// The window font for the primary screen and this machine's fonts.
QFont WindowFont();

// The font's text height as Windows measures it (ascent plus descent from the font's own
// Windows metrics); Qt's line height for Wine's Tahoma is smaller.
int TextHeight(const QFont &font);

// A layout length at the given scale.
int Scaled(int value, double scale);

} // namespace ui
