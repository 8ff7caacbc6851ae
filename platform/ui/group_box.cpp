#include "platform/ui/group_box.h"

#include <QPainter>
#include <QRegion>
#include <QStyleOptionFrame>

namespace platform::ui {

GroupBox::GroupBox(const QString& caption, QWidget* parent) : QGroupBox(parent), caption_(caption) {
  // The style is not told the caption, so that it draws the frame alone.
  setAccessibleName(caption);
}

void GroupBox::paintEvent(QPaintEvent* event) {
  if (caption_.isEmpty()) {
    QGroupBox::paintEvent(event);
    return;
  }
  QPainter painter(this);
  const QFontMetrics metrics(font());
  const int middle = metrics.height() / 2;
  // The caption sits in a gap of the top line, a half line in from the left.
  constexpr int kGap = 2;
  const QRect text(middle, 0, metrics.horizontalAdvance(caption_) + 2 * kGap, metrics.height());
  painter.setClipRegion(QRegion(rect()).subtracted(QRegion(text)));
  QStyleOptionFrame frame;
  frame.initFrom(this);
  frame.rect = rect().adjusted(0, middle, 0, 0);
  frame.lineWidth = 1;
  style()->drawPrimitive(QStyle::PE_FrameGroupBox, &frame, &painter, this);
  painter.setClipping(false);
  style()->drawItemText(&painter, text, Qt::AlignCenter, palette(), isEnabled(), caption_,
                        QPalette::WindowText);
}

}  // namespace platform::ui
