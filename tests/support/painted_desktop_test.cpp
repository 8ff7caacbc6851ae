/*
 * Gives the tests of a suite one painted desktop to share and a way to draw on it. The desktop
 * lives in a static pointer from suite set-up to tear-down, so what one test draws stays for the
 * next. Fill ends with a round trip to the server, so a grab made afterwards sees the rectangle.
 */
#include "support/painted_desktop_test.h"

#include <cstdlib>

namespace testsupport {

std::unique_ptr<glimmerbox::XScreenSource> WholeGrabSource(glimmerbox::CaptureArea& area) {
  // The source reads the switch once, when made.
  ::setenv("GLIMMERBOX_WHOLE_GRABS", "1", 1);
  auto source = std::make_unique<glimmerbox::XScreenSource>(area);
  ::unsetenv("GLIMMERBOX_WHOLE_GRABS");
  return source;
}

Desktop* PaintedDesktopTest::desktop = nullptr;

void PaintedDesktopTest::SetUpTestSuite() {
  desktop = new Desktop(DesktopOptions{.painted = true});
}

void PaintedDesktopTest::TearDownTestSuite() {
  delete desktop;
  desktop = nullptr;
}

void PaintedDesktopTest::SetUp() {
  // A failed check returns before DISPLAY is set, and GoogleTest then skips the test body.
  ASSERT_TRUE(desktop->ok());
  ::setenv("DISPLAY", desktop->display().c_str(), 1);
}

void PaintedDesktopTest::Fill(xcb_window_t window, int x, int y, int width, int height,
                              uint32_t colour) {
  xcb_connection_t* c = desktop->connection();
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, window, XCB_GC_FOREGROUND, &colour);
  const xcb_rectangle_t r{static_cast<int16_t>(x), static_cast<int16_t>(y),
                          static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
  xcb_poly_fill_rectangle(c, window, gc, 1, &r);
  xcb_free_gc(c, gc);
  desktop->Sync();
}

}  // namespace testsupport
