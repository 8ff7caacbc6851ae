// Solid-coloured boxes at known places of the X screen, for tests that look at
// the screen through a compositor: one override-redirect window (no window
// manager moves or decorates it) of the first box's place and colour, with
// the other boxes painted over it in order. One window, because a compositor
// may draw shadows beside each window it shows.
//
//   colour_boxes X,Y,W,H,RRGGBB [...]     (root coordinates, later boxes inside the first)
//
// Prints "ready" once the window is mapped and painted, then stays until it is
// ended (SIGTERM) or its X server goes away.

#include <stdio.h>
#include <stdlib.h>
#include <xcb/xcb.h>

#define kMaxBoxes 16

struct Box {
  int x, y, w, h;
  unsigned rgb;
};

static void Paint(xcb_connection_t* connection, xcb_window_t window, xcb_gcontext_t gc,
                  const struct Box* boxes, int count) {
  for (int i = 1; i < count; ++i) {
    const uint32_t colour = boxes[i].rgb;  // a 24-bit TrueColor screen: the value is the colour
    xcb_change_gc(connection, gc, XCB_GC_FOREGROUND, &colour);
    const xcb_rectangle_t area = {(int16_t)(boxes[i].x - boxes[0].x),
                                  (int16_t)(boxes[i].y - boxes[0].y), (uint16_t)boxes[i].w,
                                  (uint16_t)boxes[i].h};
    xcb_poly_fill_rectangle(connection, window, gc, 1, &area);
  }
  xcb_flush(connection);
}

int main(int argc, char** argv) {
  struct Box boxes[kMaxBoxes];
  const int count = argc - 1;
  if (count < 1 || count > kMaxBoxes) {
    fprintf(stderr, "usage: colour_boxes X,Y,W,H,RRGGBB [...] (at most %d)\n", kMaxBoxes);
    return 2;
  }
  for (int i = 0; i < count; ++i) {
    struct Box* b = &boxes[i];
    if (sscanf(argv[i + 1], "%d,%d,%d,%d,%6x", &b->x, &b->y, &b->w, &b->h, &b->rgb) != 5 ||
        b->w <= 0 || b->h <= 0) {
      fprintf(stderr, "colour_boxes: bad box %s\n", argv[i + 1]);
      return 2;
    }
  }
  xcb_connection_t* connection = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(connection)) {
    fprintf(stderr, "colour_boxes: no X server\n");
    return 1;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const uint32_t values[] = {boxes[0].rgb, 1, XCB_EVENT_MASK_EXPOSURE};
  const xcb_window_t window = xcb_generate_id(connection);
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, (int16_t)boxes[0].x,
                    (int16_t)boxes[0].y, (uint16_t)boxes[0].w, (uint16_t)boxes[0].h, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  const xcb_gcontext_t gc = xcb_generate_id(connection);
  xcb_create_gc(connection, gc, window, 0, NULL);
  xcb_map_window(connection, window);
  xcb_flush(connection);
  int painted = 0;
  xcb_generic_event_t* event;
  while ((event = xcb_wait_for_event(connection)) != NULL) {
    if ((event->response_type & 0x7f) == XCB_EXPOSE) {
      Paint(connection, window, gc, boxes, count);
      if (!painted) {
        // The paint has reached the server once this round trip returns.
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), NULL));
        printf("ready\n");
        fflush(stdout);
        painted = 1;
      }
    }
    free(event);
  }
  return 0;
}
