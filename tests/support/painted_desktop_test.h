#pragma once

// Tests of the screen reader on a painted desktop (DesktopOptions::painted,
// see painted_screen.h) that the tests of one suite share: a fixed hole on
// the root window, rectangles drawn onto it, and a reference source that
// reads the whole hole every time. All of it is used from the test's thread.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <memory>

#include "capture/x_screen_source.h"
#include "support/root_area.h"
#include "support/test_desktop.h"

namespace testsupport {

// A source that reads the whole hole at every grab, as with change watching
// turned off: what the screen shows, to compare other grabs with.
std::unique_ptr<glimmerbox::XScreenSource> WholeGrabSource(glimmerbox::CaptureArea& area);

// The suite's painted desktop, started before its first test and stopped
// after its last; each test finds DISPLAY pointing at it.
class PaintedDesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  // Fills a rectangle given in `window`'s own coordinates and waits until
  // the server has drawn it.
  static void Fill(xcb_window_t window, int x, int y, int width, int height, uint32_t colour);

  static Desktop* desktop;
};

}  // namespace testsupport
