#include "capture/x_screen_source.h"

#include <cstdlib>
#include <cstring>

#include "platform/screen/arrow_pointer.h"

namespace glimmerbox {

XScreenSource::XScreenSource(CaptureArea& area) : area(area), windowId(area.NativeWindowId()) {}

bool XScreenSource::HoleOrigin(const QRect& hole, int* x, int* y) {
  // The server knows where the window is; the toolkit's idea of it can be stale
  // under a window manager.
  if (!reader.WindowOrigin(windowId, x, y)) return false;
  *x += hole.x();
  *y += hole.y();
  return true;
}

bool XScreenSource::GrabFrame(FrameImage& frame, bool drawPointer) {
  if (!reader.IsOpen()) {
    if (readerTried) return true;
    readerTried = true;
    if (!reader.Open()) return true;
  }
  const int bitsPerPixel = reader.FrameBitsPerPixel();
  // The hole as the server has it: in device pixels, which on a scaled
  // desktop are more than the window's own.
  const QRect hole = area.DeviceHoleRect();
  const int width = hole.width();
  const int height = hole.height();
  // Palette screens and a hole without area leave the frame as it was.
  if (bitsPerPixel == 0 || width <= 0 || height <= 0) return true;
  int left = 0, top = 0;
  if (!HoleOrigin(hole, &left, &top)) return true;

  const uint32_t stride = platform::DibStride(width, static_cast<uint16_t>(bitsPerPixel));
  const uint32_t size = stride * static_cast<uint32_t>(height);
  frame.info.bmiHeader = platform::DibHeader(width, height, static_cast<uint16_t>(bitsPerPixel));

  if (frame.pixels == nullptr || frame.capacity < size) {
    auto* grown = static_cast<uint8_t*>(std::realloc(frame.pixels, size));
    if (grown == nullptr) {
      // No room: the frame keeps no pixels, and the writers skip it.
      frame.FreePixels();
      return true;
    }
    frame.pixels = grown;
    frame.capacity = size;
  }
  if (!reader.Grab(left, top, width, height, frame.pixels, stride)) {
    std::memset(frame.pixels, 0, frame.capacity);  // a failed read gives a black frame
    return true;
  }
  if (drawPointer) {
    int px = 0, py = 0;
    // The arrow's hot spot is its top-left corner; it is drawn when the pointer
    // lies inside the hole, edges included.
    if (reader.QueryPointer(&px, &py) && px >= left && px <= left + width && py >= top &&
        py <= top + height) {
      platform::screen::DrawArrow(frame.pixels, width, height, stride, bitsPerPixel, px - left,
                                  py - top);
    }
  }
  return true;
}

}  // namespace glimmerbox
