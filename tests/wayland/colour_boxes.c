// Solid-coloured boxes at known places of the X screen, for tests that look at
// the screen through a compositor: one ordinary window that the window manager
// manages, as a user's windows are (an override-redirect window would lie
// above every managed one, the capture window too), of the first box's place
// and colour, with the other boxes painted over it in order. It asks for no
// decoration and for its own place (a user-given position, which window
// managers keep). One window, because a compositor draws shadows beside each
// window it shows.
//
//   colour_boxes X,Y,W,H,RRGGBB [...]     (root coordinates, later boxes inside the first)
//
// Prints "ready" once the window is mapped where asked and painted, then stays until it is
// ended (SIGTERM) or its X server goes away.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xcb/xcb.h>

#define kMaxBoxes 16

struct Box {
  int x, y, w, h;
  unsigned rgb;
};

static xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, (uint16_t)strlen(name), name), NULL);
  const xcb_atom_t atom = reply != NULL ? reply->atom : XCB_ATOM_NONE;
  free(reply);
  return atom;
}

// No frame, and the place and size given by the user (WM_NORMAL_HINTS with
// USPosition and USSize), so the window manager keeps both.
static void AskForPlace(xcb_connection_t* connection, xcb_window_t window, const struct Box* box) {
  const uint32_t motif[5] = {2 /* decorations given */, 0, 0 /* none */, 0, 0};
  const xcb_atom_t motifAtom = Atom(connection, "_MOTIF_WM_HINTS");
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, motifAtom, motifAtom, 32, 5,
                      motif);
  uint32_t hints[18] = {0};
  hints[0] = 1 | 2 | 16 | 32;  // USPosition, USSize, PMinSize, PMaxSize
  hints[1] = (uint32_t)box->x;
  hints[2] = (uint32_t)box->y;
  hints[3] = hints[5] = hints[7] = (uint32_t)box->w;
  hints[4] = hints[6] = hints[8] = (uint32_t)box->h;
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                      XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
}

// Where the window's inside lies on the root window now.
static int PlacedAt(xcb_connection_t* connection, xcb_window_t window, xcb_window_t root,
                    const struct Box* box) {
  xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
      connection, xcb_translate_coordinates(connection, window, root, 0, 0), NULL);
  const int placed = at != NULL && at->dst_x == box->x && at->dst_y == box->y;
  free(at);
  return placed;
}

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
  const uint32_t values[] = {boxes[0].rgb,
                             XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  const xcb_window_t window = xcb_generate_id(connection);
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, (int16_t)boxes[0].x,
                    (int16_t)boxes[0].y, (uint16_t)boxes[0].w, (uint16_t)boxes[0].h, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  AskForPlace(connection, window, &boxes[0]);
  const xcb_gcontext_t gc = xcb_generate_id(connection);
  xcb_create_gc(connection, gc, window, 0, NULL);
  xcb_map_window(connection, window);
  xcb_flush(connection);
  int told = 0;
  xcb_generic_event_t* event;
  while ((event = xcb_wait_for_event(connection)) != NULL) {
    const int type = event->response_type & 0x7f;
    if (type == XCB_EXPOSE) Paint(connection, window, gc, boxes, count);
    // The window manager may map the window before it moves it into place.
    if ((type == XCB_EXPOSE || type == XCB_CONFIGURE_NOTIFY) && !told &&
        PlacedAt(connection, window, screen->root, &boxes[0])) {
      Paint(connection, window, gc, boxes, count);
      // The paint has reached the server once this round trip returns.
      free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), NULL));
      printf("ready\n");
      fflush(stdout);
      told = 1;
    }
    free(event);
  }
  return 0;
}
