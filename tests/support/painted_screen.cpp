/*
 * Computes a known picture and what a capture of it should contain, so tests can compare frames
 * without a stored image. ScreenValue gives the painted value, ExpectedFramePixel converts it to
 * the frame's format, and FramePixel fetches the captured one.
 */
#include "support/painted_screen.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "support/test_desktop.h"

namespace testsupport {

namespace {

uint32_t Hash(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352dU;
  v ^= v >> 15;
  v *= 0x846ca68bU;
  v ^= v >> 16;
  return v;
}

}  // namespace

uint32_t ScreenValue(int depth, int x, int y) {
  // Adding 1 keeps pixel (0, 0) from hashing 0, which Hash would return as 0.
  const uint32_t v = Hash(static_cast<uint32_t>(y * kScreenWidth + x + 1));
  switch (depth) {
    case 24:
      return v | 0x01000000u;  // never zero in the meaningless byte
    case 16:
      return v & 0xffff;
    case 15:
      return v & 0x7fff;
    default:
      return v & 0xff;
  }
}

uint32_t ExpectedFramePixel(int depth, int x, int y) {
  const bool onScreen = x >= 0 && y >= 0 && x < kScreenWidth && y < kScreenHeight;
  if (depth == 24)
    return onScreen ? (ScreenValue(depth, x, y) & 0xffffff) | 0xff000000u : 0xff000000u;
  if (!onScreen) return 0;
  const uint32_t v = ScreenValue(depth, x, y);
  if (depth == 15) return v;
  // Green loses its lowest bit to go from 5-6-5 to 5-5-5: 0x07E0 has green 63, which becomes 31
  // and gives 0x03E0.
  const uint32_t red = v >> 11, green = (v >> 5) & 63, blue = v & 31;
  return red << 10 | (green >> 1) << 5 | blue;
}

uint32_t FramePixel(const uint8_t* frame, size_t stride, int height, int bitsPerPixel, int x,
                    int y) {
  const uint8_t* p = frame + static_cast<size_t>(height - 1 - y) * stride + x * (bitsPerPixel / 8);
  uint32_t v = 0;
  std::memcpy(&v, p, bitsPerPixel / 8);
  return v;
}

Desktop* PaintedDesktop(int depth) {
  static std::map<int, std::unique_ptr<Desktop>> desktops;
  // A desktop that failed to start stays in the map, so later calls return nullptr without trying
  // again.
  std::unique_ptr<Desktop>& desktop = desktops[depth];
  if (!desktop) {
    DesktopOptions options;
    options.width = kScreenWidth;
    options.height = kScreenHeight;
    options.depth = depth;
    options.painted = true;
    desktop = std::make_unique<Desktop>(options);
  }
  return desktop->ok() ? desktop.get() : nullptr;
}

}  // namespace testsupport
