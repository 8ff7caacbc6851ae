#include "app/preview_box.h"

#include <QPainter>
#include <QResizeEvent>

namespace glimmerbox {

PreviewBox::PreviewBox(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Queued: the request runs on the drawing thread, and an event for a box
  // already gone is dropped with it.
  picture_.SetChangeRequest([this] {
    QMetaObject::invokeMethod(
        this, [this] { RepaintWhenChanged(); }, Qt::QueuedConnection);
  });
  picture_.Resize(contentsRect().size());
}

PreviewBox::~PreviewBox() { picture_.SetChangeRequest(nullptr); }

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
