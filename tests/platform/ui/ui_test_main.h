#pragma once

#include <QApplication>
#include <QTest>

#include "platform/ui/dialog.h"

namespace ui_test {

// Shows a top-level widget and waits until it is the active window, so that
// focus changes take effect.
inline bool ShowActive(QWidget& window) {
  window.show();
  window.activateWindow();
  return QTest::qWaitForWindowActive(&window);
}

}  // namespace ui_test
