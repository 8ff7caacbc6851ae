// Takes the README's picture of the program recording, as the user sees it:
// the real program under openbox, a scene under the capture window's hole and
// its live preview in the main window. Not part of the test run: build the
// readme_screenshot target and run it with GLIMMERBOX_SCREENSHOT set to the
// picture's file name (docs/images/glimmerbox-recording.png).

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/movie_bar.h"
#include "e2e/glimmerbox_program.h"
#include "e2e/main_window_map.h"

namespace e2e {
namespace {

// A sky from deep blue to sea green with a sun at (sunX, sunY).
ColourWindow::Paint Scene(int sunX, int sunY) {
  return [=](int x, int y) -> uint32_t {
    const int dx = x - sunX, dy = y - sunY;
    if (dx * dx + dy * dy <= 60 * 60) return 0xF3D35E;
    const int t = std::min(255, y * 255 / kDesktopHeight * 2);
    const auto mix = [t](int from, int to) {
      return static_cast<uint32_t>(from + (to - from) * t / 255);
    };
    return mix(0x2B, 0x7F) << 16 | mix(0x4C, 0xB8) << 8 | mix(0x8C, 0xB8);
  };
}

Rect Union(const Rect& a, const Rect& b) {
  const int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  return Rect{x, y, std::max(a.right(), b.right()) - x, std::max(a.bottom(), b.bottom()) - y};
}

TEST(ReadmeScreenshot, ShowsTheProgramRecordingWithItsPreview) {
  const char* target = std::getenv("GLIMMERBOX_SCREENSHOT");
  ASSERT_NE(target, nullptr) << "set GLIMMERBOX_SCREENSHOT to the picture's file name";
  Desktop& desktop = TheDesktop();
  testsupport::TempDir movies;
  Glimmerbox app(RecordingSettings(movies.path(), true));
  ASSERT_TRUE(app.WaitForWindows()) << app.Output();
  MoveMainWindowAside(desktop, app);
  const Rect hole = desktop.ShapeHole(app.captureWindow());
  ColourWindow scene(desktop, Rect{0, 0, kDesktopWidth, kDesktopHeight},
                     Scene(hole.x + hole.width * 3 / 5, hole.y + hole.height / 2));
  scene.Lower();
  const MainWindowMap map(desktop, app.mainWindow());
  ASSERT_TRUE(ClickOn(desktop, map.MovieButton(glimmerbox::MovieBar::kStartCommand)));
  // The preview shows the sun.
  const Rect box = Inside(map.PreviewBox(), 1);
  ASSERT_TRUE(WaitUntil([&] {
    return desktop.ReadScreen(box).Count([](uint32_t p) { return p == 0xF3D35E; }) > 100;
  }));
  // Let the clock run a little, then move the pointer out of the picture.
  const auto shown = std::chrono::steady_clock::now();
  WaitUntil([&] { return std::chrono::steady_clock::now() - shown > std::chrono::seconds(3); });
  desktop.Xdotool({"mousemove", "--sync", "1900", "1060"});
  Rect area = Union(desktop.RootGeometry(desktop.TopLevelOf(app.captureWindow())),
                    desktop.RootGeometry(desktop.TopLevelOf(app.mainWindow())));
  area =
      Rect{std::max(0, area.x - 16), std::max(0, area.y - 16), area.width + 32, area.height + 32};
  EXPECT_TRUE(desktop.ReadScreen(area).SavePng(target));
  ASSERT_TRUE(ClickOn(desktop, map.MovieButton(glimmerbox::MovieBar::kStopCommand)));
}

}  // namespace
}  // namespace e2e
