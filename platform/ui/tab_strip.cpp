#include "platform/ui/tab_strip.h"

#include <QSignalBlocker>

namespace platform::ui {

TabStrip::TabStrip(QWidget* parent) : QTabBar(parent) {
  setDrawBase(true);
  setExpanding(false);
  connect(this, &QTabBar::currentChanged, this, &TabStrip::Changed);
}

void TabStrip::SetCurrent(int index) {
  const QSignalBlocker quiet(this);
  setCurrentIndex(index);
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
