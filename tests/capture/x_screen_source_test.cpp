// Grabs that read only what changed, and ticks that read nothing, give the
// same pictures as reading the whole hole every time: a scripted desktop is
// read by a source that watches changes, into a small pool of reused buffers,
// and by one that always reads everything.
#include "capture/x_screen_source.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/test_desktop.h"

namespace glimmerbox {
namespace {

// A hole anywhere on the root window; the test moves it.
class RootArea final : public CaptureArea {
 public:
  RootArea(uint32_t root, QRect hole) : root(root), hole(hole) {}
  uint32_t NativeWindowId() override { return root; }
  QRect DeviceHoleRect() const override { return hole; }
  bool LockSize() override { return true; }
  bool UnlockSize() override { return true; }
  bool MoveBy(int, int, int, int) override { return true; }
  uint32_t root;
  QRect hole;
};

bool SamePicture(const FrameImage& a, const FrameImage& b) {
  return a.pixels != nullptr && b.pixels != nullptr &&
         a.header().biSizeImage == b.header().biSizeImage &&
         std::memcmp(a.pixels, b.pixels, a.header().biSizeImage) == 0;
}

class XScreenSourceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    desktop = new testsupport::Desktop(testsupport::DesktopOptions{.painted = true});
  }
  static void TearDownTestSuite() {
    delete desktop;
    desktop = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(desktop->ok());
    ::setenv("DISPLAY", desktop->display().c_str(), 1);
  }

  static void Fill(xcb_window_t window, int x, int y, int width, int height, uint32_t colour) {
    xcb_connection_t* c = desktop->connection();
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, XCB_GC_FOREGROUND, &colour);
    const xcb_rectangle_t r{static_cast<int16_t>(x), static_cast<int16_t>(y),
                            static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
    xcb_poly_fill_rectangle(c, window, gc, 1, &r);
    xcb_free_gc(c, gc);
    desktop->Sync();
  }
  static void Move(xcb_window_t window, int x, int y) {
    const uint32_t place[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
    xcb_configure_window(desktop->connection(), window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y,
                         place);
    desktop->Sync();
  }

  static testsupport::Desktop* desktop;
};
testsupport::Desktop* XScreenSourceTest::desktop = nullptr;

TEST_F(XScreenSourceTest, ChangesOnlyGrabsEqualWholeGrabs) {
  const xcb_window_t root = desktop->root();
  struct Step {
    const char* what;
    std::function<void(RootArea&)> act;
    bool changesPicture;  // with the pointer drawn
    bool changesWithoutPointer;
  };
  std::unique_ptr<testsupport::ColourWindow> window;
  const std::vector<Step> steps = {
      {"nothing", [](RootArea&) {}, false, false},
      {"drawn inside",
       [&](RootArea& a) { Fill(root, a.hole.x() + 30, a.hole.y() + 20, 40, 9, 0xc03020); }, true,
       true},
      {"drawn inside again",
       [&](RootArea& a) { Fill(root, a.hole.x() + 100, a.hole.y() + 50, 20, 20, 0x102030); }, true,
       true},
      {"drawn outside",
       [&](RootArea& a) { Fill(root, a.hole.x() + a.hole.width() + 5, 0, 20, 20, 0x2040c0); },
       false, false},
      {"pointer into the hole",
       [&](RootArea& a) { desktop->WarpPointer(a.hole.x() + 50, a.hole.y() + 25); }, true, false},
      {"pointer still, drawn under it",
       [&](RootArea& a) { Fill(root, a.hole.x() + 45, a.hole.y() + 30, 30, 4, 0x30c060); }, true,
       true},
      {"pointer moved",
       [&](RootArea& a) { desktop->WarpPointer(a.hole.x() + 120, a.hole.y() + 90); }, true, false},
      {"nothing", [](RootArea&) {}, false, false},
      {"window over an edge",
       [&](RootArea& a) {
         window = std::make_unique<testsupport::ColourWindow>(
             *desktop, testsupport::Rect{a.hole.x() - 20, a.hole.y() + 60, 90, 50},
             [](int x, int y) { return static_cast<uint32_t>((x * 7) << 8 | (y * 5)); });
         desktop->Sync();
       },
       true, true},
      {"window moved", [&](RootArea& a) { Move(window->id(), a.hole.x() + 150, a.hole.y() + 10); },
       true, true},
      {"pointer out of the hole",
       [&](RootArea& a) { desktop->WarpPointer(a.hole.x() - 30, a.hole.y() - 30); }, true, false},
      {"nothing", [](RootArea&) {}, false, false},
      {"hole moved", [](RootArea& a) { a.hole.translate(7, 3); }, true, true},
      {"drawn across it all",
       [&](RootArea& a) { Fill(root, a.hole.x() - 5, a.hole.y() + 100, 600, 3, 0xe0e0e0); }, true,
       true},
      {"window gone",
       [&](RootArea&) {
         window.reset();
         desktop->Sync();
       },
       true, true},
      {"nothing", [](RootArea&) {}, false, false},
  };

  // The hole fully on the screen, and partly beyond its right and bottom edges.
  const QRect holes[] = {QRect(100, 80, 300, 200), QRect(420, 330, 300, 200)};
  for (const QRect& startHole : holes) {
    for (const bool drawPointer : {true, false}) {
      SCOPED_TRACE(std::string("pointer ") + (drawPointer ? "drawn" : "not drawn") + ", hole at " +
                   std::to_string(startHole.x()));
      desktop->WarpPointer(0, 0);
      RootArea area(root, startHole);
      ::setenv("GLIMMERBOX_WHOLE_GRABS", "1", 1);
      XScreenSource whole(area);
      ::unsetenv("GLIMMERBOX_WHOLE_GRABS");
      XScreenSource tracked(area);

      // As in a recording, each filled buffer leaves and the oldest comes
      // back, holding an older picture.
      std::array<FrameImage, 3> pool;
      FrameImage expected;
      size_t next = 0;
      tracked.GrabFrame(pool[next], drawPointer);
      ASSERT_TRUE(tracked.WatchesChanges());
      for (const Step& step : steps) {
        step.act(area);
        whole.GrabFrame(expected, drawPointer);
        FrameImage& buffer = pool[(next + 1) % pool.size()];
        const GrabResult result = tracked.GrabChangedFrame(buffer, drawPointer);
        const bool changes = drawPointer ? step.changesPicture : step.changesWithoutPointer;
        EXPECT_EQ(result, changes ? GrabResult::kFilled : GrabResult::kUnchanged) << step.what;
        if (result == GrabResult::kFilled) next = (next + 1) % pool.size();
        const FrameImage* latest = &pool[next];
        EXPECT_TRUE(SamePicture(*latest, expected)) << step.what;
      }
    }
  }
}

}  // namespace
}  // namespace glimmerbox
