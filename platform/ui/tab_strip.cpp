/*
 * Draws a tab row joined to a page frame and lets the owner veto a change of tab. QTabBar has
 * already switched when its signal reaches Changed, so a veto is carried out by switching back.
 * For that, current_ remembers the last accepted tab, separately from QTabBar's own index.
 */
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
  {
    // The frame below the tabs, drawn first so that the current tab joins it.
    QPainter painter(this);
    int rowHeight = 0;
    int rowWidth = 0;
    for (int i = 0; i < count(); ++i) {
      // bottom() and right() are inclusive coordinates, so one is added to get a size.
      rowHeight = std::max(rowHeight, tabRect(i).bottom() + 1);
      rowWidth = std::max(rowWidth, tabRect(i).right() + 1);
    }
    const int overlap = style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, this);
    // The frame moves up under the tabs by the style's overlap, so the current tab can cover the
    // frame's top line.
    const int top = std::max(0, rowHeight - overlap);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    frame.shape = shape();
    frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    frame.tabBarSize = QSize(rowWidth, rowHeight);
    frame.tabBarRect = QRect(0, 0, rowWidth, rowHeight);
    frame.rect = QRect(0, top, width(), height() - top);
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
  }
  // The painter above is closed by now. Qt allows one active painter per widget, and the base
  // class opens its own.
  QTabBar::paintEvent(event);
}

void TabStrip::SetCurrent(int index) {
  // Without the blocker, switching back after a refusal would run Changed again and call the
  // handlers.
  const QSignalBlocker quiet(this);
  setCurrentIndex(index);
  // Read back instead of copying index, because QTabBar ignores an index that has no tab.
  current_ = currentIndex();
}

void TabStrip::Changed(int index) {
  const int leaving = current_;
  if (leaving >= 0 && leaving != index && onLeaving_ && !onLeaving_(leaving)) {
    SetCurrent(leaving);
    return;
  }
  current_ = index;
  if (onEntered_) onEntered_(index);
}

}  // namespace platform::ui
