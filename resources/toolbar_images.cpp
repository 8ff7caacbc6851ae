/*
 * Paints the toolbar pictures with vector shapes instead of loading image files. ToolbarBitmap
 * chooses a list of drawing functions by id, and Strip runs them left to right, one cell each. A
 * drawing function works as if its cell started at (0, 0), and may leave pen and brush changed
 * because Strip restores the painter after it.
 */
#include "resources/toolbar_images.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace glimmerbox {

namespace {

// ToolBar cuts its strips into cells of this same size, so the two must agree for a strip to be
// cut correctly.
constexpr int kWidth = 16;
constexpr int kHeight = 15;

const QColor kOutline(48, 48, 48);

void DrawStart(QPainter& p) {
  const QPolygonF triangle({QPointF(4, 2), QPointF(13, 7.5), QPointF(4, 13)});
  p.setPen(QPen(QColor(0, 96, 0), 1));
  p.setBrush(QColor(40, 180, 40));
  p.drawPolygon(triangle);
}

void DrawStop(QPainter& p) {
  p.setPen(QPen(kOutline, 1));
  p.setBrush(QColor(40, 40, 160));
  // A one-pixel pen is centred on its path, so coordinates ending in .5 fill whole pixels and stay
  // sharp under antialiasing. This outline runs from pixel 3 to pixel 12.
  p.drawRect(QRectF(3.5, 3.5, 9, 9));
}

void DrawPause(QPainter& p) {
  p.setPen(QPen(kOutline, 1));
  p.setBrush(QColor(40, 40, 160));
  p.drawRect(QRectF(3.5, 2.5, 3, 10));
  // The bars cover columns 3 to 6 and 9 to 12, leaving two clear columns between them.
  p.drawRect(QRectF(9.5, 2.5, 3, 10));
}

void DrawSound(QPainter& p) {
  // A speaker with two sound waves.
  p.setPen(QPen(kOutline, 1));
  p.setBrush(QColor(90, 90, 90));
  p.drawPolygon(QPolygonF({QPointF(1.5, 5.5), QPointF(4.5, 5.5), QPointF(8.5, 2.5),
                           QPointF(8.5, 12.5), QPointF(4.5, 9.5), QPointF(1.5, 9.5)}));
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(200, 40, 40), 1.2));
  // Qt measures arc angles in sixteenths of a degree, anticlockwise from three o'clock. Starting
  // at -60 and spanning 120 degrees bulges the wave to the right, away from the speaker.
  p.drawArc(QRectF(7, 4.5, 5, 6), -60 * 16, 120 * 16);
  p.drawArc(QRectF(7, 2, 8, 11), -60 * 16, 120 * 16);
}

void DrawFolder(QPainter& p) {
  p.setPen(QPen(QColor(120, 90, 0), 1));
  p.setBrush(QColor(240, 200, 80));
  QPainterPath folder;
  folder.moveTo(1.5, 3.5);
  folder.lineTo(6.5, 3.5);
  folder.lineTo(7.5, 5.5);
  folder.lineTo(14.5, 5.5);
  folder.lineTo(14.5, 12.5);
  folder.lineTo(1.5, 12.5);
  folder.closeSubpath();
  p.drawPath(folder);
  // This line separates the folder's tab and top edge from its front.
  p.drawLine(QPointF(1.5, 6.5), QPointF(14.5, 6.5));
}

void DrawFilm(QPainter& p) {
  // A strip of film over the folder: the movie's file.
  DrawFolder(p);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 30, 30));
  p.drawRect(QRectF(8, 8, 7, 6));
  p.setBrush(QColor(230, 230, 230));
  // The perforations fall at x 9, 11 and 13, along the upper edge here and the lower edge next.
  for (int x = 9; x < 15; x += 2) p.drawRect(QRectF(x, 9, 1, 1));
  for (int x = 9; x < 15; x += 2) p.drawRect(QRectF(x, 12, 1, 1));
}

void DrawCamera(QPainter& p) {
  p.setPen(QPen(kOutline, 1));
  p.setBrush(QColor(110, 110, 120));
  p.drawRect(QRectF(1.5, 4.5, 13, 8));
  p.drawRect(QRectF(4.5, 2.5, 4, 2));
  p.setBrush(QColor(170, 210, 250));
  p.drawEllipse(QRectF(5, 5.5, 6, 6));
  p.setBrush(QColor(250, 240, 120));
  // The pen is off because an outline would swallow a patch only 2 by 1.5 pixels in size.
  p.setPen(Qt::NoPen);
  p.drawRect(QRectF(12, 5.5, 2, 1.5));
}

using Artist = void (*)(QPainter&);

QPixmap Strip(std::initializer_list<Artist> artists) {
  QImage image(kWidth * static_cast<int>(artists.size()), kHeight,
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  int index = 0;
  for (Artist draw : artists) {
    painter.save();
    // The clip is set before the translation, in strip coordinates; afterwards the offset would
    // count twice. It keeps a drawing from spilling into its neighbour.
    painter.setClipRect(index * kWidth, 0, kWidth, kHeight);
    painter.translate(index * kWidth, 0);
    draw(painter);
    painter.restore();
    ++index;
  }
  // Painting must be finished before the image is converted.
  painter.end();
  return QPixmap::fromImage(image);
}

}  // namespace

QPixmap ToolbarBitmap(int id) {
  switch (id) {
    case 151:
      // The order here fixes the image index: start 0, stop 1, pause 2, sound 3.
      return Strip({DrawStart, DrawStop, DrawPause, DrawSound});
    case 154:
      return Strip({DrawFilm});
    case 157:
      return Strip({DrawFolder});
    case 159:
      return Strip({DrawCamera});
    default:
      return QPixmap();
  }
}

}  // namespace glimmerbox
