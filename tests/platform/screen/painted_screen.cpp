/*
 * Gives screen tests an X server whose every pixel is known in advance. ScreenValue derives a
 * pixel from its depth and position alone, Paint sends those values to the root window, and
 * ExpectedFramePixel works out from the same values what a grabbed frame should hold, so no
 * reference image is stored. PaintedServer starts and paints one Xvfb per depth on first request
 * and then hands out the same one, so its callers share the picture and the pointer position.
 */
#include "painted_screen.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace screentest {

namespace {

// Each step can be undone, so different inputs give different 32-bit results and only 0 maps to 0.
uint32_t Hash(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352dU;
  v ^= v >> 15;
  v *= 0x846ca68bU;
  v ^= v >> 16;
  return v;
}

int ServerBitsPerPixel(int depth) { return depth > 16 ? 32 : depth > 8 ? 16 : 8; }

// Puts the whole picture on the root window in strips small enough for any
// request size limit.
bool Paint(const std::string& display, int depth) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    // xcb_connect returns a connection object even when it fails, and that object still has to be
    // released.
    xcb_disconnect(c);
    return false;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, screen->root, 0, nullptr);

  const int bytesPerPixel = ServerBitsPerPixel(depth) / 8;
  const int rowBytes = kScreenWidth * bytesPerPixel;
  const int stripRows = 32;
  std::vector<uint8_t> strip(static_cast<size_t>(rowBytes) * stripRows);
  // Strips go out at full height, so kScreenHeight has to be a multiple of 32: 480 rows make 15
  // strips.
  for (int top = 0; top < kScreenHeight; top += stripRows) {
    for (int y = top; y < top + stripRows; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        const uint32_t v = ScreenValue(depth, x, y);
        std::memcpy(&strip[static_cast<size_t>(y - top) * rowBytes + x * bytesPerPixel], &v,
                    bytesPerPixel);
      }
    }
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, gc, kScreenWidth, stripRows, 0,
                  static_cast<int16_t>(top), 0, static_cast<uint8_t>(depth),
                  static_cast<uint32_t>(strip.size()), strip.data());
  }
  // A round trip makes sure the server has drawn everything before we return.
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  const bool ok = xcb_connection_has_error(c) == 0;
  xcb_disconnect(c);
  return ok;
}

}  // namespace

uint32_t ScreenValue(int depth, int x, int y) {
  // The + 1 keeps pixel 0,0 from hashing to 0.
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
  // Turns 5-6-5 into 5-5-5 by dropping green's lowest bit: 0x07e0 has green 63, which becomes 31
  // and gives 0x03e0.
  const uint32_t red = v >> 11, green = (v >> 5) & 63, blue = v & 31;
  return red << 10 | (green >> 1) << 5 | blue;
}

uint32_t FramePixel(const uint8_t* frame, size_t stride, int height, int bitsPerPixel, int x,
                    int y) {
  // Frames are stored bottom row first, so y = 0 is the last row in memory.
  const uint8_t* p = frame + static_cast<size_t>(height - 1 - y) * stride + x * (bitsPerPixel / 8);
  uint32_t v = 0;
  std::memcpy(&v, p, bitsPerPixel / 8);
  return v;
}

const XvfbServer* PaintedServer(int depth) {
  static std::map<int, std::unique_ptr<XvfbServer>> servers;
  std::unique_ptr<XvfbServer>& server = servers[depth];
  // A failed start or paint empties the entry again, so the next call retries. The map keeps
  // ownership; callers must not delete the result.
  if (!server) {
    server = std::make_unique<XvfbServer>(kScreenWidth, kScreenHeight, depth);
    if (!server->ok() || !Paint(server->display(), depth)) {
      server.reset();
      return nullptr;
    }
  }
  return server->ok() ? server.get() : nullptr;
}

bool WarpPointer(const std::string& display, int x, int y) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_warp_pointer(c, XCB_NONE, screen->root, 0, 0, 0, 0, static_cast<int16_t>(x),
                   static_cast<int16_t>(y));
  // Waits until the server has handled the warp, so a query from another connection sees the new
  // position.
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  const bool ok = xcb_connection_has_error(c) == 0;
  xcb_disconnect(c);
  return ok;
}

}  // namespace screentest
