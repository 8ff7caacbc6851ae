#pragma once

#include "capture/frame_image.h"

namespace glimmerbox {

// What a tick's grab gave.
enum class GrabResult {
  kFilled,     // the frame holds the tick's picture
  kUnchanged,  // the picture is the previous grab's; the frame was left as it was
};

// Where a tick's picture comes from: the screen under the capture area's hole,
// read by whatever the desktop allows (the X server directly, or a screen-cast
// stream handed over by the desktop).
//
// Threads: GrabFrame and GrabChangedFrame run on the GUI thread or on the
// timer thread, never on both at once.
class ScreenSource {
 public:
  virtual ~ScreenSource() = default;

  // Fills `frame` with the picture under the hole as bottom-up rows, with the
  // arrow pointer drawn in when asked. Always reports success; a screen that
  // cannot be read leaves the frame as it was, or black.
  virtual bool GrabFrame(FrameImage& frame, bool drawPointer) = 0;

  // As GrabFrame, but a source that can tell may answer kUnchanged, without
  // reading anything, when the picture (pointer included when drawn) is the
  // same as at its previous grab. Sources that cannot tell always fill.
  virtual GrabResult GrabChangedFrame(FrameImage& frame, bool drawPointer) {
    GrabFrame(frame, drawPointer);
    return GrabResult::kFilled;
  }
};

}  // namespace glimmerbox
