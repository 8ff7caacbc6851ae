#pragma once

#include <atomic>
#include <cstdint>

#include "capture/capture_area.h"
#include "capture/frame_image.h"
#include "platform/screen/screen_reader.h"

namespace glimmerbox {

// Copies the screen under the capture area's hole into frames, optionally
// with the arrow pointer drawn in. GrabFrame runs on the GUI thread or on the
// timer thread, never on both at once; the other operations on the GUI thread.
// The area must outlive the grabber.
class ScreenGrabber {
 public:
  explicit ScreenGrabber(CaptureArea& area);

  // Fills `frame` with the screen under the hole. Always reports success; a
  // screen that cannot be read leaves the frame as it was.
  bool GrabFrame(FrameImage& frame, bool drawPointer);
  bool LockSize();
  bool UnlockSize();
  bool MoveBy(int dx, int dy, int dWidth, int dHeight);

 private:
  bool HoleOrigin(const QRect& hole, int* x, int* y);

  CaptureArea& area;
  uint32_t windowId = 0;  // read on the GUI thread at construction
  // The grabbing thread's own (one at a time): its X connection, opened at the first grab.
  platform::screen::ScreenReader reader;
  bool readerTried = false;
};

}  // namespace glimmerbox
