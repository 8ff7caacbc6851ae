// The capture window under the user's mouse, with the main window up (the
// program's modal window) and with openbox or no window manager at all: the
// caption moves it, the border sizes it with the matching pointer, a movie
// locks its size, the hole lets clicks through, and a message box of the
// main window blocks the main window only. Input only through xdotool (XTest);
// judged by the X server's geometry, pointer and pixels.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "app/movie_bar.h"
#include "e2e/glimmerbox_program.h"
#include "e2e/main_window_map.h"
#include "platform/ui/system_metrics.h"
#include "support/external_tool.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using glimmerbox::MovieBar;
using platform::ui::SystemMetrics;

constexpr int kFrame = SystemMetrics::kFrameX;
constexpr int kCaptionMiddle = SystemMetrics::kFrameY + SystemMetrics::kSmallCaption / 2;

// The same desktop without a window manager, started on first use.
Desktop& BareDesktop() {
  static const std::unique_ptr<Desktop> bare = [] {
    testsupport::DesktopOptions options = EndToEndDesktop();
    options.windowManager = false;
    return std::make_unique<Desktop>(options);
  }();
  return *bare;
}

class CaptureWindowMouse : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!desktop().ok()) GTEST_SKIP() << "the desktop without a window manager did not start";
  }
  Desktop& desktop() { return GetParam() ? TheDesktop() : BareDesktop(); }

  Rect Capture(Glimmerbox& app) { return desktop().RootGeometry(app.captureWindow()); }

  bool Drag(int x, int y, int dx, int dy) { return DragWithButton(desktop(), x, y, dx, dy); }
  bool DragCaption(Glimmerbox& app, int dx, int dy) {
    const Rect c = Capture(app);
    return Drag(c.x + c.width / 2, c.y + kCaptionMiddle, dx, dy);
  }
  // The window's geometry once it stops changing (or after the limit).
  Rect Settled(Glimmerbox& app, const Rect& expected) {
    Rect now;
    WaitUntil([&] { return (now = Capture(app)) == expected; }, std::chrono::seconds(5));
    return now;
  }
  // The pointer's picture once the program has answered the pointer's move to
  // (x, y): different from `other`, or, with `same`, after a moment.
  std::vector<uint32_t> PointerAt(int x, int y, const std::vector<uint32_t>& other,
                                  bool same = false) {
    desktop().Xdotool({"mousemove", std::to_string(x), std::to_string(y)});
    std::vector<uint32_t> image;
    if (same) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      return desktop().CursorImage();
    }
    WaitUntil([&] { return (image = desktop().CursorImage()) != other; }, std::chrono::seconds(5));
    return image;
  }
};

std::string Name(const testing::TestParamInfo<bool>& info) {
  return info.param ? "Openbox" : "NoWindowManager";
}

// A caption drag moves the window by the pointer's way; a drag on each border
// and corner sizes it from that edge, the other edges staying put. Over each
// border the pointer shows the resize shape of that direction: the same
// for opposite edges and opposite corners, different between directions and
// from the caption's arrow.
TEST_P(CaptureWindowMouse, CaptionMovesAndBordersSizeWithTheMatchingPointer) {
  Glimmerbox app({}, {}, desktop());
  ASSERT_TRUE(app.WaitForWindows()) << app.Output();
  MoveMainWindowAside(desktop(), app);
  // Room on every side for the drags below.
  const Rect start = Capture(app);
  ASSERT_TRUE(DragCaption(app, 400 - start.x, 300 - start.y));
  Rect moved = Settled(app, Rect{400, 300, start.width, start.height});
  ASSERT_EQ(ToString(moved), ToString(Rect{400, 300, start.width, start.height}))
      << "the caption drag did not move the window from " << ToString(start);

  struct Case {
    const char* edge;
    double fx, fy;  // where on the window, as a fraction of its size (-1: the border's middle)
    int dx, dy;
    Rect change;  // of x, y, width, height
  };
  const Case cases[] = {
      {"right", 1, 0.5, 40, 0, {0, 0, 40, 0}},
      {"bottom", 0.5, 1, 0, 30, {0, 0, 0, 30}},
      {"left", 0, 0.5, -50, 0, {-50, 0, 50, 0}},
      {"top", 0.5, 0, 0, -20, {0, -20, 0, 20}},
      {"bottom right", 1, 1, -30, -25, {0, 0, -30, -25}},
      {"top left", 0, 0, 24, 16, {24, 16, -24, -16}},
  };
  auto borderPoint = [](const Rect& g, double fx, double fy) {
    const int x = fx == 0 ? g.x + 1 : fx == 1 ? g.right() - 2 : g.x + g.width / 2;
    const int y = fy == 0 ? g.y + 1 : fy == 1 ? g.bottom() - 2 : g.y + g.height / 2;
    return std::pair{x, y};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edge);
    const Rect before = Capture(app);
    const auto [x, y] = borderPoint(before, c.fx, c.fy);
    ASSERT_TRUE(Drag(x, y, c.dx, c.dy));
    const Rect expected{before.x + c.change.x, before.y + c.change.y, before.width + c.change.width,
                        before.height + c.change.height};
    EXPECT_EQ(ToString(Settled(app, expected)), ToString(expected)) << "from " << ToString(before);
  }

  const Rect g = Capture(app);
  const std::vector<uint32_t> arrow = PointerAt(g.x + g.width / 2, g.y + kCaptionMiddle, {}, true);
  ASSERT_FALSE(arrow.empty());
  std::map<std::string, std::vector<uint32_t>> shapes;
  const std::pair<const char*, std::pair<double, double>> points[] = {
      {"left", {0, 0.5}},    {"right", {1, 0.5}},     {"top", {0.5, 0}},
      {"bottom", {0.5, 1}},  {"top left", {0, 0}},    {"bottom right", {1, 1}},
      {"top right", {1, 0}}, {"bottom left", {0, 1}},
  };
  for (const auto& [name, where] : points) {
    const auto [x, y] = borderPoint(g, where.first, where.second);
    // Through the caption, so that each border's shape is a change of its own.
    PointerAt(g.x + g.width / 2, g.y + kCaptionMiddle, {}, true);
    shapes[name] = PointerAt(x, y, arrow);
    EXPECT_NE(shapes[name], arrow) << name << ": the pointer keeps the arrow over the border";
  }
  EXPECT_EQ(shapes["left"], shapes["right"]);
  EXPECT_EQ(shapes["top"], shapes["bottom"]);
  EXPECT_EQ(shapes["top left"], shapes["bottom right"]);
  EXPECT_EQ(shapes["top right"], shapes["bottom left"]);
  const std::vector<uint32_t> directions[] = {shapes["left"], shapes["top"], shapes["top left"],
                                              shapes["top right"]};
  for (size_t i = 0; i < 4; ++i) {
    for (size_t j = i + 1; j < 4; ++j) EXPECT_NE(directions[i], directions[j]) << i << " " << j;
  }
}

// While a movie is recorded a border drag changes nothing and the border shows
// the arrow, while a caption drag still moves the window; the movie keeps the
// hole's size. After ■ the border sizes the window again.
TEST_P(CaptureWindowMouse, WhileRecordingTheSizeIsLockedAndTheCaptionStillMoves) {
  testsupport::TempDir movies;
  Glimmerbox app(RecordingSettings(movies.path(), false), {}, desktop());
  ASSERT_TRUE(app.WaitForWindows()) << app.Output();
  MoveMainWindowAside(desktop(), app);
  const Rect hole = desktop().ShapeHole(app.captureWindow());
  const MainWindowMap map(desktop(), app.mainWindow());
  ASSERT_TRUE(ClickOn(desktop(), map.MovieButton(MovieBar::kStartCommand)));
  fs::path movie;
  ASSERT_TRUE(WaitUntil([&] {
    movie = FirstMovie(movies.path());
    return !movie.empty() && fs::file_size(movie) > 0;
  })) << "the recording did not start";

  const Rect before = Capture(app);
  const std::vector<uint32_t> arrow =
      PointerAt(before.x + before.width / 2, before.y + kCaptionMiddle, {}, true);
  EXPECT_EQ(PointerAt(before.right() - 2, before.y + before.height / 2, arrow, true), arrow)
      << "a resize pointer over the locked border";
  ASSERT_TRUE(Drag(before.right() - 2, before.y + before.height / 2, 60, 0));
  ASSERT_TRUE(Drag(before.x + 1, before.y + 1, 20, 20));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ToString(Capture(app)), ToString(before)) << "a border drag changed the locked window";

  // Away from the main window, on the capture window's right.
  ASSERT_TRUE(DragCaption(app, -70, 40));
  const Rect moved{before.x - 70, before.y + 40, before.width, before.height};
  EXPECT_EQ(ToString(Settled(app, moved)), ToString(moved)) << "the caption drag did not move it";

  ASSERT_TRUE(ClickOn(desktop(), map.MovieButton(MovieBar::kStopCommand)));
  ASSERT_TRUE(WaitUntil([&] { return !app.HasOpen(movie); })) << "the movie was not closed";
  EXPECT_EQ(testsupport::ProbeStream(movie, 0, "width"), std::to_string(hole.width));
  EXPECT_EQ(testsupport::ProbeStream(movie, 0, "height"), std::to_string(hole.height));

  // The border turns into a sizing border again once the stop is through.
  const Rect stopped = Capture(app);
  EXPECT_NE(PointerAt(stopped.right() - 2, stopped.y + stopped.height / 2, arrow), arrow);
  ASSERT_TRUE(Drag(stopped.right() - 2, stopped.y + stopped.height / 2, 40, 0));
  const Rect wider{stopped.x, stopped.y, stopped.width + 40, stopped.height};
  EXPECT_EQ(ToString(Settled(app, wider)), ToString(wider)) << "the size stayed locked after ■";
}

// A message box of the main window (▶ without a file name) blocks the main
// window, not the capture window: its caption still moves it, while a click on
// the main window's tabs does nothing until the box is gone.
TEST_P(CaptureWindowMouse, MessageBoxBlocksOnlyTheMainWindow) {
  Glimmerbox app({}, {}, desktop());
  ASSERT_TRUE(app.WaitForWindows()) << app.Output();
  MoveMainWindowAside(desktop(), app);
  const MainWindowMap map(desktop(), app.mainWindow());
  // The "メイン" tab shows the idle preview box, black; the others do not.
  const Rect preview = Inside(map.PreviewBox(), 2);
  auto mainTabShown = [&] {
    return desktop().ReadScreen(preview).Count([](uint32_t p) { return p == 0; }) ==
           preview.width * preview.height;
  };
  ASSERT_TRUE(WaitUntil(mainTabShown));
  ASSERT_TRUE(ClickOn(desktop(), map.MovieButton(MovieBar::kStartCommand)));
  xcb_window_t box = 0;
  ASSERT_TRUE(WaitUntil([&] {
    for (xcb_window_t w : desktop().FindWindows("", "Glimmerbox")) {
      if (w != app.mainWindow() && desktop().IsViewable(w)) box = w;
    }
    return box != 0;
  })) << "no message box";

  const Rect before = Capture(app);
  ASSERT_TRUE(DragCaption(app, -50, 60));
  const Rect moved{before.x - 50, before.y + 60, before.width, before.height};
  EXPECT_EQ(ToString(Settled(app, moved)), ToString(moved)) << "the capture window was blocked";

  // A click on the "共通" tab while the box is up changes nothing.
  ASSERT_TRUE(ClickOn(desktop(), map.Tab(3)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(desktop().IsViewable(box));
  desktop().Xdotool({"windowactivate", "--sync", std::to_string(box)});
  desktop().Xdotool({"windowfocus", "--sync", std::to_string(box)});
  desktop().Key("Escape");
  ASSERT_TRUE(WaitUntil([&] { return !desktop().IsViewable(box); })) << "the box stays open";
  EXPECT_TRUE(WaitUntil(mainTabShown, std::chrono::seconds(5)))
      << "the main window took the click on its tab behind the box";
  // The same click without the box changes the tab.
  ASSERT_TRUE(ClickOn(desktop(), map.Tab(3)));
  EXPECT_TRUE(WaitUntil([&] { return !mainTabShown(); }))
      << "the tab did not change once the box was closed";
}

// A press in the hole reaches the window beneath.
TEST_P(CaptureWindowMouse, PressInTheHoleReachesTheWindowBelow) {
  Glimmerbox app({}, {}, desktop());
  ASSERT_TRUE(app.WaitForWindows()) << app.Output();
  MoveMainWindowAside(desktop(), app);
  const Rect capture = Capture(app);
  const Rect hole = desktop().ShapeHole(app.captureWindow());
  ASSERT_GT(hole.width, 0);

  // A window of our own under the whole capture window, told of presses.
  xcb_connection_t* c = xcb_connect(desktop().display().c_str(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  const xcb_window_t below = xcb_generate_id(c);
  const uint32_t values[] = {1, XCB_EVENT_MASK_BUTTON_PRESS};  // override-redirect, events
  xcb_create_window(c, XCB_COPY_FROM_PARENT, below, desktop().root(),
                    static_cast<int16_t>(capture.x - 20), static_cast<int16_t>(capture.y - 20),
                    static_cast<uint16_t>(capture.width + 40),
                    static_cast<uint16_t>(capture.height + 40), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  const uint32_t lowest = XCB_STACK_MODE_BELOW;
  xcb_configure_window(c, below, XCB_CONFIG_WINDOW_STACK_MODE, &lowest);
  xcb_map_window(c, below);
  xcb_configure_window(c, below, XCB_CONFIG_WINDOW_STACK_MODE, &lowest);
  xcb_flush(c);
  desktop().Sync();
  auto pressArrived = [&] {
    bool pressed = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      if ((event->response_type & 0x7F) == XCB_BUTTON_PRESS) pressed = true;
      std::free(event);
    }
    return pressed;
  };
  pressArrived();
  ASSERT_TRUE(desktop().Click(hole.x + hole.width / 2, hole.y + hole.height / 2));
  EXPECT_TRUE(WaitUntil(pressArrived, std::chrono::seconds(5))) << "the hole took the press";
  // The frame itself takes its presses.
  ASSERT_TRUE(desktop().Click(capture.x + capture.width / 2, capture.bottom() - 8));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(pressArrived()) << "a press on the frame went through";
  xcb_destroy_window(c, below);
  xcb_disconnect(c);
}

// --- where the windows open -------------------------------------------------

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Both windows, the main one by its frame, once the window manager has placed them.
std::pair<Rect, Rect> Placed(Desktop& desktop, Glimmerbox& app) {
  Rect capture, main;
  WaitUntil(
      [&] {
        const Rect c = desktop.RootGeometry(app.captureWindow());
        const Rect m = desktop.RootGeometry(desktop.TopLevelOf(app.mainWindow()));
        const bool same = c == capture && m == main;
        capture = c;
        main = m;
        return same;
      },
      std::chrono::seconds(3));
  return {capture, main};
}

bool OnScreen(const Rect& r) {
  return r.x >= 0 && r.y >= 0 && r.right() <= kDesktopWidth && r.bottom() <= kDesktopHeight;
}

// First start: the capture window beside the main window (on its left), the
// two apart and wholly on the screen. GLIMMERBOX_SCREENSHOT=file.png keeps a
// picture of the screen.
TEST_P(CaptureWindowMouse, FirstStartPutsTheWindowsSideBySideOnTheScreen) {
  Glimmerbox app({}, {}, desktop());
  ASSERT_TRUE(app.WaitForWindows()) << app.Output();
  const auto [capture, main] = Placed(desktop(), app);
  EXPECT_FALSE(Intersects(capture, main)) << ToString(capture) << " " << ToString(main);
  EXPECT_LT(capture.right(), main.x) << "the capture window is not on the main window's left";
  EXPECT_TRUE(OnScreen(capture)) << ToString(capture);
  EXPECT_TRUE(OnScreen(main)) << ToString(main);
  const char* shot = std::getenv("GLIMMERBOX_SCREENSHOT");
  if (shot != nullptr && *shot != '\0' && GetParam()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(desktop().ReadScreen(Rect{0, 0, kDesktopWidth, kDesktopHeight}).SavePng(shot));
  }
}

// The place and size the user gave the capture window are there at the next
// start, kept in the settings file after the screen-cast grant.
TEST_P(CaptureWindowMouse, PlaceAndSizeAreRememberedAcrossRuns) {
  std::string remembered;
  Rect before;
  {
    Glimmerbox app({}, {}, desktop());
    ASSERT_TRUE(app.WaitForWindows()) << app.Output();
    Placed(desktop(), app);
    const Rect start = Capture(app);
    ASSERT_TRUE(DragCaption(app, 300 - start.x, 200 - start.y));
    const Rect moved{300, 200, start.width, start.height};
    ASSERT_EQ(ToString(Settled(app, moved)), ToString(moved));
    ASSERT_TRUE(Drag(moved.right() - 2, moved.y + moved.height / 2, 50, 0));
    before = Rect{300, 200, start.width + 50, start.height};
    ASSERT_EQ(ToString(Settled(app, before)), ToString(before));
    // Closed as the user closes it: Esc in the main window.
    desktop().Xdotool({"windowfocus", "--sync", std::to_string(app.mainWindow())});
    desktop().Key("Escape");
    int status = 0;
    ASSERT_TRUE(app.WaitForExit(std::chrono::seconds(20), &status)) << "still running";
    const std::string saved = ReadFile(app.SettingsFile());
    const std::string line = "\"CaptureWindowPlace\"=\"300,200," + std::to_string(before.width) +
                             "," + std::to_string(before.height) + "\"";
    ASSERT_NE(saved.find(line), std::string::npos) << saved;
    EXPECT_LT(saved.find("\"ScreenCastRestoreToken\""), saved.find(line)) << saved;
    remembered = line.substr(line.find('=') + 1);
  }
  Glimmerbox again({{"CaptureWindowPlace", remembered}}, {}, desktop());
  ASSERT_TRUE(again.WaitForWindows()) << again.Output();
  const auto [capture, main] = Placed(desktop(), again);
  EXPECT_EQ(ToString(capture), ToString(before));
  EXPECT_FALSE(Intersects(capture, main)) << ToString(capture) << " " << ToString(main);
}

// A remembered place the capture window's caption would not be on any screen
// at (a monitor unplugged), or that cannot be read, gives the first start's
// places.
TEST_P(CaptureWindowMouse, ARememberedPlaceOffEveryScreenFallsBackToTheFirstStart) {
  Rect first;
  {
    Glimmerbox app({}, {}, desktop());
    ASSERT_TRUE(app.WaitForWindows()) << app.Output();
    first = Placed(desktop(), app).first;
  }
  for (const char* place : {"2500,300,328,286", "-900,100,328,286", "400,-200,328,286",
                            "400,1075,328,286", "400,300,0,286", "left"}) {
    SCOPED_TRACE(place);
    Glimmerbox app({{"CaptureWindowPlace", Quoted(place)}}, {}, desktop());
    ASSERT_TRUE(app.WaitForWindows()) << app.Output();
    EXPECT_EQ(ToString(Placed(desktop(), app).first), ToString(first));
  }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, CaptureWindowMouse, testing::Bool(), Name);

}  // namespace
}  // namespace e2e
