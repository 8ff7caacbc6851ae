// Solid-coloured X windows at known places, for tests that look at the screen
// through a compositor: override-redirect, so no window manager moves or
// decorates them.
//
//   colour_windows X,Y,W,H,RRGGBB [...]
//
// Prints "ready" once every window is mapped and exposed, then stays until
// it is ended (SIGTERM) or its X server goes away.

#include <stdio.h>
#include <stdlib.h>
#include <xcb/xcb.h>

#define kMaxWindows 16

int main(int argc, char** argv) {
  if (argc < 2 || argc - 1 > kMaxWindows) {
    fprintf(stderr, "usage: colour_windows X,Y,W,H,RRGGBB [...] (at most %d)\n", kMaxWindows);
    return 2;
  }
  xcb_connection_t* connection = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(connection)) {
    fprintf(stderr, "colour_windows: no X server\n");
    return 1;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  int unexposed = 0;
  for (int i = 1; i < argc; ++i) {
    int x, y, w, h;
    unsigned rgb;
    if (sscanf(argv[i], "%d,%d,%d,%d,%6x", &x, &y, &w, &h, &rgb) != 5 || w <= 0 || h <= 0) {
      fprintf(stderr, "colour_windows: bad window %s\n", argv[i]);
      return 2;
    }
    // A 24-bit TrueColor root: the pixel value is the colour itself.
    const uint32_t values[] = {rgb, 1, XCB_EVENT_MASK_EXPOSURE};
    xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, (int16_t)x,
                      (int16_t)y, (uint16_t)w, (uint16_t)h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(connection, window);
    ++unexposed;
  }
  xcb_flush(connection);
  xcb_generic_event_t* event;
  while ((event = xcb_wait_for_event(connection)) != NULL) {
    if ((event->response_type & 0x7f) == XCB_EXPOSE && unexposed > 0 && --unexposed == 0) {
      printf("ready\n");
      fflush(stdout);
    }
    free(event);
  }
  return 0;
}
