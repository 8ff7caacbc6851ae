/*
 * Asks a display, over a short-lived connection of its own, whether a server answers and how many
 * bits it stores per pixel. A screen number the server lacks counts as no answer.
 */
#include "platform/screen/x_server.h"

#include "platform/screen/xcb_handles.h"

namespace platform::screen {

bool XServerAnswers(const char* displayName) { return ScreenBitsPerPixel(displayName) > 0; }

int ScreenBitsPerPixel(const char* displayName) {
  int screenNumber = 0;
  XcbConnection connection(xcb_connect(displayName, &screenNumber));
  if (!connection || xcb_connection_has_error(connection.get()) != 0) return 0;
  const xcb_setup_t* setup = xcb_get_setup(connection.get());
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) return 0;
  const uint8_t depth = screens.data->root_depth;
  xcb_format_iterator_t formats = xcb_setup_pixmap_formats_iterator(setup);
  for (; formats.rem > 0; xcb_format_next(&formats)) {
    if (formats.data->depth == depth) return formats.data->bits_per_pixel;
  }
  // Without a matching format the depth stands in, so XServerAnswers still sees a value above 0.
  return depth;
}

}  // namespace platform::screen
