#pragma once

// A capture area whose hole is a rectangle of the root window chosen by the
// caller (who may move it), for reading the screen without a capture window.

#include <QRect>
#include <cstdint>

#include "capture/capture_area.h"

namespace testsupport {

class RootArea final : public glimmerbox::CaptureArea {
 public:
  RootArea(uint32_t root, QRect hole) : root(root), hole(hole) {}
  uint32_t NativeWindowId() override { return root; }
  QRect DeviceHoleRect() const override { return hole; }
  bool LockSize() override { return true; }
  bool UnlockSize() override { return true; }
  bool MoveBy(int, int, int, int) override { return true; }
  uint32_t root;
  QRect hole;
};

}  // namespace testsupport
