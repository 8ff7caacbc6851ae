#include "platform/ui/tab_strip.h"

#include <QPainter>
#include <QSignalBlocker>
#include <QStyleOptionTabWidgetFrame>
#include <algorithm>

namespace platform::ui {

TabStrip::TabStrip(QWidget* parent) : QTabBar(parent) {
  // The frame's top edge takes the place of the bar's base line.
  setDrawBase(false);
  setExpanding(false);
  connect(this, &QTabBar::currentChanged, this, &TabStrip::Changed);
}

void TabStrip::paintEvent(QPaintEvent* event) {
  const QRect row = TabRow();
  // The frame below the tabs, drawn first so that the current tab joins it.
  DrawFrame(row, rect());
  QTabBar::paintEvent(event);
  // Fusion fills a strip as tall as the tab below the current one, which a
  // tab bar only as tall as its row never shows; ours reaches down around the
  // pages, so the frame below the row is drawn again over that strip.
  DrawFrame(row, QRect(0, row.height(), width(), height() - row.height()));
}

QRect TabStrip::TabRow() const {
  QRect row;
  for (int i = 0; i < count(); ++i) row |= tabRect(i);
  return QRect(0, 0, row.right() + 1, row.bottom() + 1);
}

void TabStrip::DrawFrame(const QRect& row, const QRect& clip) {
  QPainter painter(this);
  painter.setClipRect(clip);
  const int overlap = style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, this);
  const int top = std::max(0, row.height() - overlap);
  QStyleOptionTabWidgetFrame frame;
  frame.initFrom(this);
  frame.shape = shape();
  frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  frame.tabBarSize = row.size();
  frame.tabBarRect = row;
  frame.rect = QRect(0, top, width(), height() - top);
  style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
}

void TabStrip::SetCurrent(int index) {
  const QSignalBlocker quiet(this);
  setCurrentIndex(index);
  current = currentIndex();
}

void TabStrip::Changed(int index) {
  const int leaving = current;
  if (leaving >= 0 && leaving != index && onLeaving && !onLeaving(leaving)) {
    SetCurrent(leaving);
    return;
  }
  current = index;
  if (onEntered) onEntered(index);
}

}  // namespace platform::ui
