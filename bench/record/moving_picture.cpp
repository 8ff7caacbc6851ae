// Keeps the whole X screen changing, as a video or a game would: shows a
// sequence of full-screen pictures at a given rate on the root window.
//   moving_picture FPS [--window]
// --window paints into a screen-sized window of its own instead: under a
// compositor (XWayland) the root window is never shown.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  const int fps = argc > 1 ? std::atoi(argv[1]) : 30;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const int width = screen->width_in_pixels, height = screen->height_in_pixels;
  xcb_drawable_t target = screen->root;
  if (argc > 2 && std::strcmp(argv[2], "--window") == 0) {
    target = xcb_generate_id(c);
    const uint32_t overrideRedirect = 1;  // no window manager moves or frames it
    xcb_create_window(c, XCB_COPY_FROM_PARENT, target, screen->root, 0, 0,
                      static_cast<uint16_t>(screen->width_in_pixels),
                      static_cast<uint16_t>(screen->height_in_pixels), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT,
                      &overrideRedirect);
    xcb_map_window(c, target);
  }
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, target, 0, nullptr);

  // Sixteen pictures: a colour field with moving bands and a little noise, so
  // that compressors cannot skip anything.
  constexpr int kPictures = 16;
  std::vector<std::vector<uint32_t>> pictures(kPictures);
  uint32_t seed = 12345;
  for (int n = 0; n < kPictures; ++n) {
    auto& p = pictures[n];
    p.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const uint32_t band = ((x + y + n * 40) / 64) % 2 ? 0x303030 : 0;
        const uint32_t r = static_cast<uint32_t>(x * 255 / width), g = (y * 255 / height);
        const uint32_t b = static_cast<uint32_t>((n * 16 + (seed >> 28)) & 0xFF);
        p[static_cast<size_t>(y) * width + x] = ((r << 16 | g << 8 | b) ^ band) & 0xFFFFFF;
      }
    }
  }
  const int stripRows = std::max(1, static_cast<int>(xcb_get_maximum_request_length(c) * 4 /
                                                     (static_cast<uint32_t>(width) * 4)) -
                                        1);
  auto next = std::chrono::steady_clock::now();
  for (uint64_t frame = 0;; ++frame) {
    const auto& p = pictures[frame % kPictures];
    for (int top = 0; top < height; top += stripRows) {
      const int rows = std::min(stripRows, height - top);
      xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, target, gc, static_cast<uint16_t>(width),
                    static_cast<uint16_t>(rows), 0, static_cast<int16_t>(top), 0,
                    screen->root_depth, static_cast<uint32_t>(rows) * width * 4,
                    reinterpret_cast<const uint8_t*>(p.data() + static_cast<size_t>(top) * width));
    }
    xcb_flush(c);
    if (xcb_connection_has_error(c)) return 1;
    next += std::chrono::microseconds(1000000 / fps);
    std::this_thread::sleep_until(next);
  }
}
