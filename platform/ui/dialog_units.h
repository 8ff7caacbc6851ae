#pragma once

#include <QFont>
#include <QRect>

namespace platform::ui {

// The dialog font: 9 point "ＭＳ Ｐゴシック" where installed, else its metric
// twin "IPAPGothic", else the default Japanese sans. The pixel size follows
// the screen's logical DPI the way the point size becomes a height there.
QFont DialogFont();

// The face of a tool window's small caption: the desktop's title font where
// the desktop names an installed face, else the dialog font's face. The
// caller sets the size and weight.
QFont SmallCaptionFont();

// Average character width and height of a font in pixels: what dialog units
// are measured in.
struct BaseUnits {
  int x = 0;
  int y = 0;
};
BaseUnits BaseUnitsOf(const QFont& font);

// a × b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c);

// A horizontal dialog unit is a quarter of the base width, a vertical one an
// eighth of the base height; each coordinate is converted on its own.
int HorizontalPixels(int du, BaseUnits base);
int VerticalPixels(int du, BaseUnits base);
QRect DialogUnitsToPixels(const QRect& du, BaseUnits base);

}  // namespace platform::ui
