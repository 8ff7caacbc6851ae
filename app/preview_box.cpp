#include "app/preview_box.h"

#include <QPainter>
#include <QResizeEvent>

namespace glimmerbox {

PreviewBox::PreviewBox(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Frames come at most 60 times a second; looking every 15 ms shows each.
  watch.setInterval(15);
  QObject::connect(&watch, &QTimer::timeout, this, [this] { RepaintWhenChanged(); });
  watch.start();
  picture_.Resize(contentsRect().size());
}

void PreviewBox::Place(const QRect& rect) {
  setGeometry(rect);
  picture_.Resize(contentsRect().size());
}

void PreviewBox::RepaintWhenChanged() {
  if (picture_.TakeChange()) update(contentsRect());
}

void PreviewBox::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  picture_.Resize(contentsRect().size());
}

void PreviewBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  picture_.Read(
      [&](const QImage& picture) { painter.drawImage(contentsRect().topLeft(), picture); });
  drawFrame(&painter);
}

}  // namespace glimmerbox
