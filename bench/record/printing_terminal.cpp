// A quiet desktop, as a tutorial or a terminal recording shows it: a still
// screen with one terminal-like box in which a few lines of text are printed
// each second, scrolling up once the box is full. Everything outside the box
// stays exactly as it was drawn at the start.
//   printing_terminal [LINES_PER_SECOND]
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Both the wallpaper and the box are drawn straight onto the root window. The box covers x 160 to
// 1199 and y 120 to 759, and text keeps kMargin pixels away from each edge.
constexpr int kBoxLeft = 160, kBoxTop = 120, kBoxWidth = 1040, kBoxHeight = 640;
constexpr int kMargin = 6;

// A still wallpaper with some detail, so that a recorder cannot treat the
// screen as empty.
void PaintWallpaper(xcb_connection_t* c, const xcb_screen_t* screen, xcb_gcontext_t gc) {
  const int width = screen->width_in_pixels, height = screen->height_in_pixels;
  // The server's request limit is counted in units of four bytes, hence the factor 4, and a row
  // takes 4 bytes per pixel. One row is given up to make room for the request header, and at least
  // one row is kept so that the loop advances. With a limit of 65535 units and a width of 1920,
  // 262140 / 7680 gives 34, so a strip has 33 rows.
  const int stripRows = std::max(1, static_cast<int>(xcb_get_maximum_request_length(c) * 4 /
                                                     (static_cast<uint32_t>(width) * 4)) -
                                        1);
  std::vector<uint32_t> strip(static_cast<size_t>(stripRows) * width);
  for (int top = 0; top < height; top += stripRows) {
    // The last strip is cut to the rows left: 1080 rows in strips of 33 end with one of 24.
    const int rows = std::min(stripRows, height - top);
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < width; ++x) {
        // Red rises from 40 to 99 across the screen, green from 60 to 139 down it, and blue
        // alternates in 32-pixel squares. Using top + y instead of y carries the pattern over
        // strip borders without a seam.
        const uint32_t r = static_cast<uint32_t>(40 + x * 60 / width);
        const uint32_t g = static_cast<uint32_t>(60 + (top + y) * 80 / height);
        const uint32_t b = ((x / 32 + (top + y) / 32) % 2) ? 140u : 120u;
        strip[static_cast<size_t>(y) * width + x] = r << 16 | g << 8 | b;
      }
    }
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, gc, static_cast<uint16_t>(width),
                  static_cast<uint16_t>(rows), 0, static_cast<int16_t>(top), 0, screen->root_depth,
                  static_cast<uint32_t>(rows) * width * 4,
                  reinterpret_cast<const uint8_t*>(strip.data()));
  }
}

void FillRect(xcb_connection_t* c, xcb_drawable_t d, xcb_gcontext_t gc, uint32_t colour, int x,
              int y, int w, int h) {
  // The colour stays set in the graphics context, so each fill sets its own. Text is unaffected
  // because it is drawn with textGc.
  xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
  const xcb_rectangle_t rect{static_cast<int16_t>(x), static_cast<int16_t>(y),
                             static_cast<uint16_t>(w), static_cast<uint16_t>(h)};
  xcb_poly_fill_rectangle(c, d, gc, 1, &rect);
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is no number reads as 0 and is raised to 1, which also keeps the period computed in
  // the loop from dividing by zero.
  const int linesPerSecond = std::max(1, argc > 1 ? std::atoi(argv[1]) : 5);
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  // xcb_connect returns an object even when it fails, so the error has to be asked for instead of
  // testing for null.
  if (xcb_connection_has_error(c)) return 1;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t root = screen->root;

  const xcb_font_t font = xcb_generate_id(c);
  static const char kFontName[] = "fixed";
  // The checked request waits for the server's verdict, so a missing font shows up here and not as
  // an error on later requests. The name is sent with its length, without the closing zero byte.
  if (xcb_generic_error_t* error =
          xcb_request_check(c, xcb_open_font_checked(c, font, sizeof kFontName - 1, kFontName))) {
    std::fprintf(stderr, "printing_terminal: the server has no \"fixed\" font\n");
    std::free(error);
    return 1;
  }
  xcb_query_font_reply_t* metrics = xcb_query_font_reply(c, xcb_query_font(c, font), nullptr);
  if (metrics == nullptr) return 1;
  const int lineHeight = metrics->font_ascent + metrics->font_descent;
  const int ascent = metrics->font_ascent;
  std::free(metrics);

  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, root, 0, nullptr);
  const xcb_gcontext_t textGc = xcb_generate_id(c);
  // The values must stand in the order of the mask bits: foreground, background, font. The
  // background equals the box colour, so the cells behind the characters blend into it.
  const uint32_t textValues[] = {0xd0d0d0, 0x101010, font};
  xcb_create_gc(c, textGc, root, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_FONT, textValues);

  PaintWallpaper(c, screen, gc);
  FillRect(c, root, gc, 0x101010, kBoxLeft, kBoxTop, kBoxWidth, kBoxHeight);
  xcb_flush(c);

  const int textTop = kBoxTop + kMargin;
  // Only whole lines count: with a 13-pixel line, 628 / 13 gives 48 rows and 4 pixels at the
  // bottom stay empty.
  const int rowsInBox = (kBoxHeight - 2 * kMargin) / lineHeight;
  const int textWidth = kBoxWidth - 2 * kMargin;
  int row = 0;
  const auto start = std::chrono::steady_clock::now();
  auto next = start;
  for (uint64_t line = 0;; ++line) {
    // `row` is the place of the next line. In a box of 48 rows it reaches 48 after the first 48
    // lines; from then on each pass scrolls, draws in row 47 and returns to 48.
    if (row == rowsInBox) {
      // Scroll the text up by one line, as a terminal does, and clear the last.
      xcb_copy_area(c, root, root, gc, static_cast<int16_t>(kBoxLeft + kMargin),
                    static_cast<int16_t>(textTop + lineHeight),
                    static_cast<int16_t>(kBoxLeft + kMargin), static_cast<int16_t>(textTop),
                    static_cast<uint16_t>(textWidth),
                    static_cast<uint16_t>((rowsInBox - 1) * lineHeight));
      --row;
      // The copy leaves the old bottom line where it was, and image text paints only behind its
      // own characters, so the rest of a longer old line would remain without this fill.
      FillRect(c, root, gc, 0x101010, kBoxLeft + kMargin, textTop + row * lineHeight, textWidth,
               lineHeight);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char text[160];
    const int length = std::snprintf(
        text, sizeof text, "[%9.3f] build step %llu: compiling module_%03llu.cpp ... ok", seconds,
        static_cast<unsigned long long>(line), static_cast<unsigned long long>(line % 997));
    // The request holds the length in one byte, hence the limit of 255. The y position is the
    // baseline, so the ascent is added to the top of the row.
    xcb_image_text_8(c, static_cast<uint8_t>(std::min<int>(length, 255)), root, textGc,
                     static_cast<int16_t>(kBoxLeft + kMargin),
                     static_cast<int16_t>(textTop + row * lineHeight + ascent), text);
    ++row;
    xcb_flush(c);
    // A lost connection is the only way out of the loop.
    if (xcb_connection_has_error(c)) return 1;
    // Each deadline is counted from the previous deadline, not from the current time, so the time
    // spent drawing does not add up to a slower rate. Five lines per second are 200000
    // microseconds apart.
    next += std::chrono::microseconds(1000000 / linesPerSecond);
    std::this_thread::sleep_until(next);
  }
}
