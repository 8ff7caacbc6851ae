#include "resources/icons.h"

#include <QIconEngine>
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

// The program's icon with a mark over its lower right quarter: a red dot
// while recording, two bars while paused.
QPixmap DrawTrayIcon(RecordingLook look, int size) {
  QPixmap pixmap = DrawProgramIcon(size);
  if (look == RecordingLook::kIdle) return pixmap;
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size / 32.0;
  p.scale(s, s);
  p.setPen(QPen(QColor(255, 255, 255), 1.5));
  if (look == RecordingLook::kRecording) {
    p.setBrush(QColor(220, 20, 20));
    p.drawEllipse(QPointF(23, 23), 8, 8);
  } else {
    p.setBrush(QColor(60, 60, 60));
    p.drawRoundedRect(QRectF(14, 14, 17, 17), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    p.drawRect(QRectF(18, 17.5, 3.5, 10));
    p.drawRect(QRectF(23.5, 17.5, 3.5, 10));
  }
  return pixmap;
}

// Pictures of our own under an icon theme's name: QIcon::name() gives the
// name, every size is drawn from our pictures.
class NamedIconEngine final : public QIconEngine {
 public:
  NamedIconEngine(QString name_, QIcon pictures_) : name(std::move(name_)), pictures(pictures_) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    pictures.paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return pictures.pixmap(size, mode, state);
  }
  QIconEngine* clone() const override { return new NamedIconEngine(name, pictures); }
  QString iconName() override { return name; }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return pictures.availableSizes(mode, state);
  }

 private:
  QString name;
  QIcon pictures;
};

}  // namespace

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 48}) icon.addPixmap(DrawProgramIcon(size));
  return icon;
}

QIcon TrayIcon(RecordingLook look) {
  QIcon pictures;
  for (int size : {16, 22, 24, 32, 48}) pictures.addPixmap(DrawTrayIcon(look, size));
  const char* name = look == RecordingLook::kRecording ? "media-record"
                     : look == RecordingLook::kPaused  ? "media-playback-pause"
                                                       : "io.github.quillfen.Glimmerbox";
  return QIcon(new NamedIconEngine(QString::fromLatin1(name), pictures));
}

}  // namespace glimmerbox
