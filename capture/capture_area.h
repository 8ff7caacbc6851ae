#pragma once

#include <QRect>
#include <cstdint>

namespace glimmerbox {

// What the grabber records: a hole in a window on the X server. The grabber
// reads the window's place from the server itself, since the toolkit's idea
// of it can be stale under a window manager, and adds the hole to it.
class CaptureArea {
 public:
  virtual ~CaptureArea() = default;

  // The X window the hole lies in. GUI thread; read once by the grabber.
  virtual uint32_t NativeWindowId() = 0;
  // The hole in the window's device pixels, as the X server has it. Any thread.
  virtual QRect DeviceHoleRect() const = 0;
  // Keeps the hole's size while a movie is recorded. GUI thread.
  virtual bool LockSize() = 0;
  virtual bool UnlockSize() = 0;
  // Moves by device pixels and changes the size by the toolkit's units (not
  // while the size is locked). GUI thread.
  virtual bool MoveBy(int dx, int dy, int dWidth, int dHeight) = 0;
};

}  // namespace glimmerbox
