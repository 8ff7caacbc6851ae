/*
 * Draws on a live X server and checks that a damage watch reports the screen areas drawn since its
 * last look. The tests draw through the desktop's connection while the watch is opened separately
 * by display name, so they call Sync after drawing and before TakeChanges. The fixture shares one
 * desktop among its tests but gives each a new watch, whose first changes are discarded. A last
 * test without the fixture covers a display that cannot be opened.
 */
#include "platform/screen/damage_watch.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/test_desktop.h"

namespace platform::screen {
namespace {

// One private desktop for every test here: nothing else draws on it.
class DamageWatchTest : public ::testing::Test {
 protected:
  // Runs once before the fixture's first test. What one test leaves on the desktop is therefore
  // still there for the next.
  static void SetUpTestSuite() {
    desktop = new testsupport::Desktop(testsupport::DesktopOptions{});
  }
  static void TearDownTestSuite() {
    delete desktop;
    desktop = nullptr;
  }
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running, so the tests need not check the
    // desktop or the watch again.
    ASSERT_TRUE(desktop->ok());
    ASSERT_TRUE(watch.Open(desktop->display().c_str()));
    // Changes already pending after opening are taken here and dropped, so a test sees only its
    // own drawing.
    std::vector<ScreenRect> startup;
    ASSERT_TRUE(watch.TakeChanges(&startup));
  }

  // Fills `rect` (in `window`'s coordinates) and waits until the server has drawn it.
  static void Fill(xcb_window_t window, const ScreenRect& rect) {
    xcb_connection_t* c = desktop->connection();
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const uint32_t colour = 0x40c080;
    xcb_create_gc(c, gc, window, XCB_GC_FOREGROUND, &colour);
    // The X protocol carries 16-bit positions and sizes, so `rect` has to fit that range or the
    // casts change it.
    const xcb_rectangle_t r{static_cast<int16_t>(rect.x), static_cast<int16_t>(rect.y),
                            static_cast<uint16_t>(rect.width), static_cast<uint16_t>(rect.height)};
    xcb_poly_fill_rectangle(c, window, gc, 1, &r);
    // The server handles one connection's requests in order, so the fill is done before its
    // graphics context goes away.
    xcb_free_gc(c, gc);
    desktop->Sync();
  }

  // The smallest rectangle holding all of `rects`, and their summed area.
  static ScreenRect Bounds(const std::vector<ScreenRect>& rects, long* area) {
    *area = 0;
    if (rects.empty()) return {};
    // Starts from the first rectangle, because starting from zero would stretch the bounds to the
    // screen's origin.
    int left = rects[0].x, top = rects[0].y, right = left, bottom = top;
    for (const ScreenRect& r : rects) {
      left = std::min(left, r.x);
      top = std::min(top, r.y);
      right = std::max(right, r.x + r.width);
      bottom = std::max(bottom, r.y + r.height);
      *area += static_cast<long>(r.width) * r.height;
    }
    return {left, top, right - left, bottom - top};
  }

  static testsupport::Desktop* desktop;
  DamageWatch watch;
};

testsupport::Desktop* DamageWatchTest::desktop = nullptr;

TEST_F(DamageWatchTest, StillScreenReportsNothingEvenWhenThePointerMoves) {
  // The pointer is drawn over the screen's pixels, not into them: a recorder
  // that draws it must follow it by itself.
  ASSERT_TRUE(desktop->WarpPointer(100, 100));
  // The second position differs from the first, so the pointer moves at least once wherever it
  // stood before.
  ASSERT_TRUE(desktop->WarpPointer(300, 200));
  desktop->Sync();
  std::vector<ScreenRect> changed;
  ASSERT_TRUE(watch.TakeChanges(&changed));
  // The message is evaluated only when the check fails, which means `changed` has a first element
  // to print.
  EXPECT_TRUE(changed.empty()) << changed.size() << " rectangles, first at " << changed[0].x << ","
                               << changed[0].y;
}

TEST_F(DamageWatchTest, DrawingReportsExactlyTheDrawnAreaOnce) {
  struct Case {
    std::string name;
    ScreenRect drawn;     // root coordinates
    ScreenRect expected;  // what lies on the screen
  };
  const int w = desktop->options().width, h = desktop->options().height;
  // The last case starts 40 columns and 30 rows before the screen's corner, so only 40x30 of its
  // 100x100 pixels can be reported.
  const std::vector<Case> cases = {
      {"inside", {37, 21, 100, 50}, {37, 21, 100, 50}},
      {"one pixel", {0, 0, 1, 1}, {0, 0, 1, 1}},
      {"past the corner", {w - 40, h - 30, 100, 100}, {w - 40, h - 30, 40, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill(desktop->root(), c.drawn);
    std::vector<ScreenRect> changed;
    ASSERT_TRUE(watch.TakeChanges(&changed));
    long area = 0;
    EXPECT_EQ(Bounds(changed, &area), c.expected);
    // Bounds alone would miss gaps: two 10x10 pieces at opposite corners of a 100x50 area have its
    // bounds, but their areas sum to 200 and not 5000.
    EXPECT_EQ(area, static_cast<long>(c.expected.width) * c.expected.height);
    // Taken once: the next look starts empty.
    ASSERT_TRUE(watch.TakeChanges(&changed));
    EXPECT_TRUE(changed.empty());
  }
}

TEST_F(DamageWatchTest, DrawingInAWindowIsReportedInScreenCoordinates) {
  xcb_connection_t* c = desktop->connection();
  const xcb_window_t window = xcb_generate_id(c);
  // The values must follow the order of the mask bits, with the background pixel first.
  // Override-redirect keeps a window manager from moving or framing the window, so it stays at
  // 200, 150.
  const uint32_t values[] = {0x202020, 1};  // background pixel, override-redirect
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, desktop->root(), 200, 150, 160, 120, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, window);
  desktop->Sync();
  std::vector<ScreenRect> changed;
  ASSERT_TRUE(watch.TakeChanges(&changed));
  long area = 0;
  // Mapping the window makes the server paint its background, and this look takes that change so
  // it cannot mix with the fill below.
  EXPECT_EQ(Bounds(changed, &area), (ScreenRect{200, 150, 160, 120}));  // its background

  Fill(window, {10, 20, 30, 40});
  ASSERT_TRUE(watch.TakeChanges(&changed));
  // The window has no border, so its origin is simply added: 200 + 10 = 210 and 150 + 20 = 170.
  EXPECT_EQ(Bounds(changed, &area), (ScreenRect{210, 170, 30, 40}));
  EXPECT_EQ(area, 30 * 40);
  xcb_destroy_window(c, window);
  // Removing the window uncovers the root and so changes the screen. Waiting for it keeps that
  // change out of the next test's watch.
  desktop->Sync();
}

TEST(DamageWatch, ReportsAFailureWithoutADisplay) {
  DamageWatch watch;
  EXPECT_FALSE(watch.Open(":65000"));
  // Starts with one rectangle so that the last check proves a failed look clears the list.
  std::vector<ScreenRect> changed{{1, 2, 3, 4}};
  EXPECT_FALSE(watch.TakeChanges(&changed));
  EXPECT_TRUE(changed.empty());
}

}  // namespace
}  // namespace platform::screen
