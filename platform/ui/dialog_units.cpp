#include "platform/ui/dialog_units.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <cstdint>

namespace platform::ui {

namespace {

// The first installed of the dialog font's faces, or "" when none is.
QString DialogFamily() {
  static const char* const kFamilies[] = {"ＭＳ Ｐゴシック", "IPAPGothic", "IPAGothic"};
  for (const char* family : kFamilies) {
    // Asked by name rather than looked up in families(): that list holds each
    // family under its name in the user's language only ("IPA Pゴシック" under
    // a Japanese locale), while hasFamily knows every name a font gives itself.
    if (QFontDatabase::hasFamily(QString::fromUtf8(family))) return QString::fromUtf8(family);
  }
  return QString();
}

}  // namespace

QFont DialogFont() {
  QFont font;
  const QString family = DialogFamily();
  if (!family.isEmpty()) font.setFamily(family);
  int dpi = 96;
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    dpi = static_cast<int>(std::lround(screen->logicalDotsPerInchY()));
  font.setPixelSize(MulDiv(9, dpi, 72));
  return font;
}

QFont SmallCaptionFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  // A desktop that names its title font has that face installed. Without a
  // desktop Qt names a generic family ("Sans Serif"), which fontconfig turns
  // into the language's first choice: under Japanese a face whose Latin
  // letters all have one width, unlike every other text of the program.
  const QString family = DialogFamily();
  if (QFontInfo(font).family() != font.family() && !family.isEmpty()) font.setFamily(family);
  return font;
}

BaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  // A total of 338 pixels is 6.5 per letter: 338 / 26 = 13, and (13 + 1) / 2 = 7.
  const int width = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The average of 52 letters, rounded to the nearest pixel in integers.
  return BaseUnits{(width / 26 + 1) / 2, metrics.height()};
}

// The product is formed in 64 bits and rounded on its magnitude: 7 * 6 / 4 gives (42 + 2) / 4 =
// 11, and -7 gives -11. A zero divisor returns -1. The result itself must fit an int.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  const std::int64_t half = (c > 0 ? c : -c) / 2;
  const bool negative = (product < 0) != (c < 0);
  const std::int64_t magnitude = ((product < 0 ? -product : product) + half) / (c > 0 ? c : -c);
  return static_cast<int>(negative ? -magnitude : magnitude);
}

int HorizontalPixels(int du, BaseUnits base) { return MulDiv(du, base.x, 4); }
int VerticalPixels(int du, BaseUnits base) { return MulDiv(du, base.y, 8); }

QRect DialogUnitsToPixels(const QRect& du, BaseUnits base) {
  return QRect(HorizontalPixels(du.x(), base), VerticalPixels(du.y(), base),
               HorizontalPixels(du.width(), base), VerticalPixels(du.height(), base));
}

}  // namespace platform::ui
