#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "capture/capture_window.h"
#include "capture/frame_image.h"
#include "platform/screen/screen_reader.h"

namespace glimmerbox {

// Owns the capture window and copies the screen under its hole into frames,
// optionally with the arrow pointer drawn in. GrabFrame runs on the GUI thread
// or on the timer thread, never on both at once.
class ScreenGrabber {
 public:
  // Creates the capture window and shows it without taking the focus.
  explicit ScreenGrabber(bool show = true);
  ~ScreenGrabber();

  // Fills `frame` with the screen under the hole. Always reports success; a
  // screen that cannot be read leaves the frame as it was.
  bool GrabFrame(FrameImage& frame, bool drawPointer);
  bool LockSize();
  bool UnlockSize();
  bool MoveBy(int dx, int dy, int dWidth, int dHeight);

  CaptureWindow& window() { return *captureWindow; }

 private:
  bool HoleOrigin(const QRect& hole, int* x, int* y);

  std::unique_ptr<CaptureWindow> captureWindow;
  uint32_t windowId = 0;  // read on the GUI thread at construction
  platform::screen::ScreenReader reader;
  bool readerTried = false;
};

}  // namespace glimmerbox
