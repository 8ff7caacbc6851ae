#include "app/level_bar_widget.h"

#include <QPainter>

namespace glimmerbox {

namespace {

QColor ToQColor(const MeterColour& colour) { return QColor(colour.red, colour.green, colour.blue); }

}  // namespace

LevelBarWidget::LevelBarWidget(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // The widget paints all of itself, so a new picture never makes the page
  // behind it repaint (which would redraw the bars idle).
  setAttribute(Qt::WA_OpaquePaintEvent);
  // One repaint queued at a time, however fast pictures are published; an
  // event for a bar already gone is dropped with it.
  canvas_.SetRepaintRequest([this] {
    if (repaintQueued.exchange(true, std::memory_order_acq_rel)) return;
    QMetaObject::invokeMethod(
        this, [this] { RepaintWhenPublished(); }, Qt::QueuedConnection);
  });
}

LevelBarWidget::~LevelBarWidget() { canvas_.SetRepaintRequest(nullptr); }

void LevelBarWidget::RepaintWhenPublished() {
  repaintQueued.store(false, std::memory_order_release);
  if (canvas_.Serial() != paintedSerial) update();
}

void LevelBarWidget::Place(const QRect& rect) {
  setGeometry(rect);
  const QRect client = contentsRect();
  canvas_.SetClientSize(client.width(), client.height());
}

void LevelBarWidget::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  const QRect client = contentsRect();
  canvas_.SetClientSize(client.width(), client.height());
}

void LevelBarWidget::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    const QRect client = contentsRect();
    painter.setClipRect(client);
    painter.translate(client.topLeft());
    paintedSerial = canvas_.Serial();
    const MeterPicture picture = canvas_.Latest();
    for (int i = 0; i < picture.fillCount; ++i) {
      const MeterFill& fill = picture.fills[static_cast<size_t>(i)];
      painter.fillRect(QRect(QPoint(fill.left, fill.top), QPoint(fill.right - 1, fill.bottom - 1)),
                       ToQColor(fill.colour));
    }
    if (picture.hasHoldLine && picture.holdLine.right > picture.holdLine.left) {
      const MeterLine& line = picture.holdLine;
      painter.fillRect(QRect(line.left, line.y, line.right - line.left, 1), ToQColor(line.colour));
    }
  }
  QFrame::paintEvent(event);  // the sunken frame over the edge
}

}  // namespace glimmerbox
