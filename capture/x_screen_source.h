#pragma once

#include <atomic>
#include <cstdint>

#include "capture/capture_area.h"
#include "capture/frame_image.h"
#include "capture/screen_source.h"
#include "platform/screen/screen_reader.h"

namespace glimmerbox {

// Reads the screen under the capture area's hole straight from the X server,
// through shared memory where it can. Made on the GUI thread; GrabFrame as the
// interface says. The area must outlive the source.
class XScreenSource : public ScreenSource {
 public:
  explicit XScreenSource(CaptureArea& area);

  bool GrabFrame(FrameImage& frame, bool drawPointer) override;

 private:
  bool HoleOrigin(const QRect& hole, int* x, int* y);

  CaptureArea& area;
  uint32_t windowId = 0;  // read on the GUI thread at construction
  // The grabbing thread's own (one at a time): its X connection, opened at the first grab.
  platform::screen::ScreenReader reader;
  bool readerTried = false;
};

}  // namespace glimmerbox
