#include "resources/icons.h"

#include <QPainter>
#include <QPixmap>
#include <cmath>

namespace glimmerbox {

namespace {

// A frame with a see-through hole over a small sparkle: the capture window
// marking what it records. Drawn at any size from the same shapes.
QPixmap DrawProgramIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size / 32.0;
  p.scale(s, s);
  // Frame with its caption.
  p.setPen(QPen(QColor(40, 60, 110), 1.2));
  p.setBrush(QColor(70, 110, 190));
  p.drawRoundedRect(QRectF(2, 4, 28, 24), 2.5, 2.5);
  p.setBrush(QColor(250, 250, 252));
  p.drawRect(QRectF(5, 10, 22, 15));
  // The sparkle seen through the hole.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 190, 40));
  QPolygonF star;
  for (int i = 0; i < 8; ++i) {
    const qreal r = (i % 2 == 0) ? 6.0 : 2.0;
    const qreal a = i * 3.14159265 / 4;
    star << QPointF(16 + r * std::sin(a), 17.5 - r * std::cos(a));
  }
  p.drawPolygon(star);
  // Recording dot on the caption.
  p.setBrush(QColor(230, 40, 40));
  p.drawEllipse(QPointF(26, 7), 1.6, 1.6);
  return pixmap;
}

}  // namespace

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 48}) icon.addPixmap(DrawProgramIcon(size));
  return icon;
}

}  // namespace glimmerbox
