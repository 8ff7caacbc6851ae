#pragma once

#include "capture/frame_image.h"

namespace glimmerbox {

// Where a tick's picture comes from: the screen under the capture area's hole,
// read by whatever the desktop allows (the X server directly, or a screen-cast
// stream handed over by the desktop).
//
// Threads: GrabFrame runs on the GUI thread or on the timer thread, never on
// both at once.
class ScreenSource {
 public:
  virtual ~ScreenSource() = default;

  // Fills `frame` with the picture under the hole as bottom-up rows, with the
  // arrow pointer drawn in when asked. Always reports success; a screen that
  // cannot be read leaves the frame as it was, or black.
  virtual bool GrabFrame(FrameImage& frame, bool drawPointer) = 0;
};

}  // namespace glimmerbox
