#pragma once

namespace platform::ui {

// The frame geometry of tool windows that paint their own frame: the width of
// the sizing border on each side, its height at top and bottom, and the height
// of the small caption.
struct SystemMetrics {
  static constexpr int kFrameX = 4;
  static constexpr int kFrameY = 4;
  static constexpr int kSmallCaption = 17;
};

}  // namespace platform::ui
