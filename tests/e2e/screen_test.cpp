// What the user sees of the real program on a desktop with a window manager,
// judged by the X server's pixels and properties and by ffprobe/ffmpeg.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

#include <QFontMetrics>

#include "app/movie_bar.h"
#include "app/pages/common_page.h"
#include "capture/preview_renderer.h"
#include "e2e/glimmerbox_program.h"
#include "e2e/main_window_map.h"
#include "platform/ui/dialog_units.h"
#include "support/external_tool.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using glimmerbox::CommonPage;
using glimmerbox::MovieBar;

constexpr uint32_t kMagenta = 0xFF00FF;
constexpr uint32_t kBlack = 0x000000;

// A picture in which every pixel of the screen has its own colour.
uint32_t Pattern(int x, int y) {
  return static_cast<uint32_t>((x & 0xFF) << 16 | (y & 0xFF) << 8 | (x >> 8 & 0xF) << 4 |
                               (y >> 8 & 0xF));
}

// --- the live preview -------------------------------------------------------

// While recording with the preview on, the box shows the frames (the hole's
// colour, fitted into the box); with it off, and once stopped, it is black.
// The box has the same sunken edge as the level bars beside it.
TEST(LivePreview, BoxShowsTheRecordedAreaOnlyWhileRecordingWithThePreviewOn) {
  Desktop& desktop = TheDesktop();
  for (const bool previewOn : {true, false}) {
    SCOPED_TRACE(previewOn ? "preview on" : "preview off");
    testsupport::TempDir movies;
    Glimmerbox app(RecordingSettings(movies.path(), previewOn));
    ASSERT_TRUE(app.WaitForWindows()) << app.Output();
    MoveMainWindowAside(desktop, app);
    const Rect hole = desktop.ShapeHole(app.captureWindow());
    ASSERT_GT(hole.width, 0);
    ColourWindow colour(desktop, hole, kMagenta);
    const MainWindowMap map(desktop, app.mainWindow());
    const Rect box = map.PreviewBox();
    const Rect picture = Inside(box, 1);
    auto magentaIn = [&](const Rect& area, Rect* bounds = nullptr) {
      return desktop.ReadScreen(area).Count([](uint32_t p) { return p == kMagenta; }, bounds);
    };
    auto allBlack = [&] {
      const Pixels pixels = desktop.ReadScreen(picture);
      return pixels.Count([](uint32_t p) { return p == kBlack; }) == picture.width * picture.height;
    };

    ASSERT_TRUE(WaitUntil(allBlack)) << "the idle box is not black";
    // The sunken edge, as the level bar beside it has it: darker above and to
    // the left, lighter below and to the right.
    const Rect bar = map.LeftLevelBar();
    const Pixels boxPixels = desktop.ReadScreen(box);
    const Pixels barPixels = desktop.ReadScreen(bar);
    EXPECT_EQ(boxPixels.at(box.width / 2, 0), barPixels.at(bar.width / 2, 0));
    EXPECT_EQ(boxPixels.at(0, box.height / 2), barPixels.at(0, bar.height / 2));
    EXPECT_EQ(boxPixels.at(box.width / 2, box.height - 1),
              barPixels.at(bar.width / 2, bar.height - 1));
    EXPECT_NE(boxPixels.at(box.width / 2, 0), boxPixels.at(box.width / 2, box.height - 1));

    ASSERT_TRUE(ClickOn(desktop, map.MovieButton(MovieBar::kStartCommand)));
    ASSERT_TRUE(WaitUntil([&] {
      const fs::path movie = FirstMovie(movies.path());
      return !movie.empty() && fs::file_size(movie) > 0;
    })) << "the recording did not start";
    if (previewOn) {
      const QRect fit =
          glimmerbox::PreviewFit(hole.width, hole.height, picture.width, picture.height);
      const Rect expected{picture.x + fit.x(), picture.y + fit.y(), fit.width(), fit.height()};
      Rect shown;
      EXPECT_TRUE(WaitUntil([&] {
        return magentaIn(picture, &shown) == expected.width * expected.height && shown == expected;
      })) << "preview shows "
          << ToString(shown) << ", expected " << ToString(expected);
    } else {
      // Two seconds of recording, measured; the box stays black all along.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (std::chrono::steady_clock::now() < end) {
        ASSERT_TRUE(allBlack()) << "the box shows something with the preview off";
      }
    }
    // Nothing but the box shows the picture in the main window.
    Rect anywhere;
    magentaIn(map.client(), &anywhere);
    EXPECT_TRUE(anywhere == Rect{} ||
                (previewOn && Intersects(anywhere, picture) && anywhere.x >= picture.x &&
                 anywhere.right() <= picture.right()))
        << ToString(anywhere);

    ASSERT_TRUE(ClickOn(desktop, map.MovieButton(MovieBar::kStopCommand)));
    EXPECT_TRUE(WaitUntil(allBlack)) << "the box is not black after the stop";
  }
}

// --- scaled desktops --------------------------------------------------------

// The movie is the hole as the X server shows it, in device pixels: its size
// is the hole's, and its pixels are the pattern on the screen beneath.
TEST(ScaledDesktop, MovieIsTheHoleInDevicePixels) {
  Desktop& desktop = TheDesktop();
  ColourWindow backdrop(desktop, Rect{0, 0, kDesktopWidth, kDesktopHeight}, Pattern);
  backdrop.Lower();
  struct Case {
    const char* variable;
    const char* value;
    double scale;
  };
  const Case cases[] = {{"QT_SCALE_FACTOR", "1", 1.0},
                        {"QT_SCALE_FACTOR", "1.5", 1.5},
                        {"QT_SCALE_FACTOR", "2", 2.0},
                        {"QT_SCREEN_SCALE_FACTORS", "2", 2.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    testsupport::TempDir movies;
    Glimmerbox app(RecordingSettings(movies.path(), false), {{c.variable, c.value}});
    ASSERT_TRUE(app.WaitForWindows()) << app.Output();
    MoveMainWindowAside(desktop, app);
    const Rect hole = desktop.ShapeHole(app.captureWindow());
    // The hole is 320x240 in layout pixels.
    EXPECT_EQ(hole.width, std::lround(320 * c.scale));
    EXPECT_EQ(hole.height, std::lround(240 * c.scale));
    const MainWindowMap map(desktop, app.mainWindow(), c.scale);
    ASSERT_TRUE(ClickOn(desktop, map.MovieButton(MovieBar::kStartCommand)));
    fs::path movie;
    ASSERT_TRUE(WaitUntil([&] {
      movie = FirstMovie(movies.path());
      return !movie.empty() && fs::file_size(movie) > 0;
    })) << "the recording did not start";
    // A few frames: wait until the file holds more than the first one.
    const auto firstSize = fs::file_size(movie);
    WaitUntil([&] { return fs::file_size(movie) > firstSize; });
    ASSERT_TRUE(app.HasOpen(movie)) << "the recording program does not hold its movie";
    ASSERT_TRUE(ClickOn(desktop, map.MovieButton(MovieBar::kStopCommand)));
    // The header tells the size from the first frame on, but the frames are
    // only all readable once the program has closed the movie.
    ASSERT_TRUE(WaitUntil([&] { return !app.HasOpen(movie); })) << "the movie was not closed";
    ASSERT_EQ(testsupport::ProbeStream(movie, 0, "width"), std::to_string(hole.width));
    EXPECT_EQ(testsupport::ProbeStream(movie, 0, "height"), std::to_string(hole.height));

    const std::vector<uint8_t> frames = testsupport::DecodeVideo(movie, "rgb24");
    const size_t frameSize = static_cast<size_t>(hole.width) * hole.height * 3;
    ASSERT_GE(frames.size(), frameSize);
    int wrong = 0;
    for (int y = 0; y < hole.height; ++y) {
      for (int x = 0; x < hole.width; ++x) {
        const uint8_t* p = &frames[(static_cast<size_t>(y) * hole.width + x) * 3];
        const uint32_t rgb = static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
        if (rgb != Pattern(hole.x + x, hole.y + y) && wrong++ < 3) {
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << rgb;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// --- the tab control --------------------------------------------------------

// The tab strip is a framed tab control: below the row of tabs a frame runs
// down both sides and along the bottom of its rectangle, around the pages.
TEST(TabControl, FramesThePagesBelowItsTabs) {
  Desktop& desktop = TheDesktop();
  Glimmerbox app;
  ASSERT_TRUE(app.WaitForWindows()) << app.Output();
  MoveMainWindowAside(desktop, app);
  const MainWindowMap map(desktop, app.mainWindow());
  const Rect strip = map.TabStrip();
  const Rect firstTab = map.Tab(0);
  const Pixels pixels = desktop.ReadScreen(map.client());
  const uint32_t background = pixels.at(1, 1);  // the dialog's margin
  auto lineNear = [&](int x, int y, int dx, int dy) {
    // A frame line within two pixels inward of (x, y).
    for (int i = 0; i <= 2; ++i) {
      const int px = x + i * dx - map.client().x, py = y + i * dy - map.client().y;
      if (pixels.at(px, py) != background) return true;
    }
    return false;
  };
  int missing = 0;
  for (int y = firstTab.bottom() + 4; y < strip.bottom() - 4; ++y) {
    missing += !lineNear(strip.x, y, 1, 0);
    missing += !lineNear(strip.right() - 1, y, -1, 0);
  }
  for (int x = strip.x + 4; x < strip.right() - 4; ++x)
    missing += !lineNear(x, strip.bottom() - 1, 0, -1);
  EXPECT_EQ(missing, 0) << "frame of " << ToString(strip) << " has gaps";
  // The pages lie inside the frame.
  const Rect page = map.FromDialogUnits(Rect{10, 20, 142, 226});
  EXPECT_GT(page.x, strip.x);
  EXPECT_LT(page.right(), strip.right());
  EXPECT_GE(page.y, firstTab.bottom());
  EXPECT_LT(page.bottom(), strip.bottom());
  if (HasFailure()) pixels.SavePng(app.folder() / "tabs.png");
}

// A Japanese user's desktop: fontconfig then names each family in Japanese
// ("IPA Pゴシック"), and the dialogs must still find their font by the name
// they ask for. Below each selected tab the page goes on as it is, its group
// box's top line unbroken; on the "共通" tab the check box text is whole
// inside its control.
TEST(TabControl, PagesInAJapaneseLocaleFitTheirTextsAndShowNothingUnderTheSelectedTab) {
  Desktop& desktop = TheDesktop();
  Glimmerbox app({}, {{"LANG", "ja_JP.UTF-8"}});
  ASSERT_TRUE(app.WaitForWindows()) << app.Output();
  MoveMainWindowAside(desktop, app);
  const MainWindowMap map(desktop, app.mainWindow());
  // Laid out in dialog units of the same font this test measures.
  const Rect dialog = DialogUnitsToPixels(Rect{0, 0, 159, 269});
  EXPECT_EQ(map.client().width, dialog.width) << "dialog font differs from the test's";
  const Rect strip = map.TabStrip();
  // The dialog's margin colour, which the page area below the tabs never has
  // but a strip painted below the selected tab had, hiding a group box's top
  // line there.
  const uint32_t margin =
      desktop.ReadScreen(Rect{map.client().x + 1, map.client().y + 1, 1, 1}).at(0, 0);
  auto bandUnderTab = [&](const Pixels& pixels, const Rect& tab) {
    int marginColoured = 0, all = 0;
    for (int y = tab.bottom() + 2; y < tab.bottom() + tab.height; ++y) {
      for (int x = tab.x + 3; x < tab.right() - 3; ++x) {
        ++all;
        marginColoured += pixels.at(x - strip.x, y - strip.y) == margin;
      }
    }
    // A glyph's edge may have that grey by chance.
    if (marginColoured * 10 < all) return std::string();
    return std::to_string(marginColoured) + " of " + std::to_string(all) +
           " pixels below the tab have the margin's colour";
  };
  // "共通" last, for the check below.
  for (const int index : {1, 2, 4, 3}) {
    const Rect tab = map.Tab(index);
    ASSERT_TRUE(ClickOn(desktop, tab));
    std::string faults;
    Pixels pixels = desktop.ReadScreen(strip);
    for (int i = 0; i < 40; ++i) {  // until the page has been painted
      faults = bandUnderTab(pixels, tab);
      if (faults.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      pixels = desktop.ReadScreen(strip);
    }
    EXPECT_EQ(faults, "") << "under tab " << index << " " << ToString(tab);
    if (!faults.empty()) pixels.SavePng(app.folder() / ("tab" + std::to_string(index) + ".png"));
  }
  // Still on "共通": the check box's text, whole, ends inside the control.
  const Rect box = map.FromPageUnits(10, 20, Rect{0, 5, 103, 10});
  const Pixels row = desktop.ReadScreen(Rect{box.x, box.y, strip.right() - 4 - box.x, box.height});
  const uint32_t paper = desktop.ReadScreen(Rect{strip.x + 4, strip.bottom() - 5, 1, 1}).at(0, 0);
  Rect ink;
  row.Count(
      [&](uint32_t rgb) {
        const int grey = ((rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF)) / 3;
        const int paperGrey = ((paper >> 16 & 0xFF) + (paper >> 8 & 0xFF) + (paper & 0xFF)) / 3;
        return grey < paperGrey - 96;  // the glyphs, not the indicator's light edge
      },
      &ink);
  QFontMetrics metrics(platform::ui::DialogFont());
  const int textWidth =
      metrics.tightBoundingRect(QString::fromUtf8("マウスカーソルのキャプチャ")).width();
  EXPECT_LT(ink.right(), box.right() - 1) << "text reaches the control's edge " << ToString(box);
  EXPECT_GE(ink.width, textWidth - 2) << "text cut: " << ToString(ink) << " of " << textWidth;
  if (HasFailure()) row.SavePng(app.folder() / "check-box.png");
}

// A captioned group box's top line runs through the middle of its caption, as
// the dialogs are laid out for, so that the controls placed a line lower lie
// inside its frame: the "サウンドの形式" dialog's Mono/Stereo buttons below the
// line of their "チャネル" box, which then runs on unbroken above them.
TEST(GroupBox, TopLineRunsThroughTheCaptionAboveTheControlsInside) {
  Desktop& desktop = TheDesktop();
  Glimmerbox app;
  ASSERT_TRUE(app.WaitForWindows()) << app.Output();
  MoveMainWindowAside(desktop, app);
  const MainWindowMap map(desktop, app.mainWindow());
  ASSERT_TRUE(ClickOn(desktop, map.Tab(1)));
  // The movie page's "音声の形式" button.
  ASSERT_TRUE(ClickOn(desktop, map.FromPageUnits(10, 20, Rect{50, 200, 30, 15})));
  const xcb_window_t dialog = desktop.WaitForWindow("", "サウンドの形式");
  ASSERT_NE(dialog, 0u);
  const Rect client = desktop.RootGeometry(dialog);
  auto onScreen = [&](const Rect& du) {
    const Rect r = DialogUnitsToPixels(du);
    return Rect{client.x + r.x, client.y + r.y, r.width, r.height};
  };
  const Rect group = onScreen(Rect{5, 5, 120, 25});
  const Rect mono = onScreen(Rect{15, 15, 31, 10});
  const Rect stereo = onScreen(Rect{70, 15, 35, 10});
  std::string fault = "never painted";
  Pixels pixels = desktop.ReadScreen(client);
  for (int attempt = 0; attempt < 40 && !fault.empty(); ++attempt) {
    if (attempt > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      pixels = desktop.ReadScreen(client);
    }
    const auto at = [&](int x, int y) { return pixels.at(x - client.x, y - client.y); };
    const uint32_t background = at(client.x + 1, client.y + 1);
    // The top line: the first row that is not the dialog's background in the
    // box's middle column, right of the caption and between the buttons.
    const int middle = (mono.right() + stereo.x) / 2;
    int line = group.y;
    while (line < group.bottom() && at(middle, line) == background) ++line;
    if (line >= mono.y) {
      fault = "top line at " + std::to_string(line) + ", buttons from " + std::to_string(mono.y);
      continue;
    }
    fault.clear();
    // Right of the caption: over Stereo and to the box's rounded corner.
    for (int x = mono.right(); x < group.right() - 6; ++x) {
      if (at(x, line) != at(middle, line)) {
        fault = "top line broken at " + std::to_string(x) + "," + std::to_string(line);
        break;
      }
    }
  }
  EXPECT_EQ(fault, "") << "box " << ToString(group) << " buttons " << ToString(mono) << " "
                       << ToString(stereo);
  if (HasFailure()) pixels.SavePng(app.folder() / "sound-format.png");
}

// --- window identity ----------------------------------------------------------

// Under the window manager: the capture window's class is "CaptureWindow"; the
// main window is an ordinary top-level window with a taskbar entry; message
// boxes and dialogs belong to it and cannot be maximised.
TEST(WindowIdentity, WindowsPresentThemselvesToTheWindowManager) {
  Desktop& desktop = TheDesktop();
  Glimmerbox app;
  ASSERT_TRUE(app.WaitForWindows()) << app.Output();
  MoveMainWindowAside(desktop, app);
  const std::string captureClass = desktop.WmClass(app.captureWindow());
  EXPECT_EQ(captureClass.substr(captureClass.find('\n') + 1), "CaptureWindow");

  const xcb_window_t main = app.mainWindow();
  const std::vector<std::string> type = desktop.AtomListProperty(main, "_NET_WM_WINDOW_TYPE");
  EXPECT_TRUE(type.empty() || type.front() == "_NET_WM_WINDOW_TYPE_NORMAL") << type.front();
  EXPECT_TRUE(desktop.Property32(main, "WM_TRANSIENT_FOR").empty());
  for (const std::string& state : desktop.AtomListProperty(main, "_NET_WM_STATE")) {
    EXPECT_NE(state, "_NET_WM_STATE_SKIP_TASKBAR");
  }
  const std::vector<uint32_t> clients = desktop.Property32(desktop.root(), "_NET_CLIENT_LIST");
  EXPECT_NE(std::find(clients.begin(), clients.end(), main), clients.end());

  const MainWindowMap map(desktop, main);
  struct Case {
    const char* name;
    std::function<bool()> open;
    const char* title;
  };
  const Rect client = map.client();
  const Case cases[] = {
      // Start with no file name: the program says so in a message box.
      {"message box", [&] { return ClickOn(desktop, map.MovieButton(MovieBar::kStartCommand)); },
       "Glimmerbox"},
      // The about box, from the main window's context menu.
      {"about box",
       [&] {
         return desktop.Click(client.x + 3, client.y + 3, 3) &&
                desktop.Click(client.x + 20, client.y + 12);
       },
       "Glimmerboxのﾊﾞｰｼﾞｮﾝ情報"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.open());
    xcb_window_t dialog = 0;
    ASSERT_TRUE(WaitUntil([&] {
      for (xcb_window_t w : desktop.FindWindows("", c.title)) {
        if (w != main && desktop.IsViewable(w)) dialog = w;
      }
      return dialog != 0;
    }));
    const std::vector<uint32_t> owner = desktop.Property32(dialog, "WM_TRANSIENT_FOR");
    EXPECT_EQ(owner, std::vector<uint32_t>{main});
    std::vector<std::string> actions;
    ASSERT_TRUE(WaitUntil([&] {
      actions = desktop.AtomListProperty(dialog, "_NET_WM_ALLOWED_ACTIONS");
      return !actions.empty();
    }));
    for (const std::string& action : actions) {
      EXPECT_EQ(action.find("MAXIMIZE"), std::string::npos) << action;
    }
    desktop.Xdotool({"windowactivate", "--sync", std::to_string(dialog)});
    desktop.Key("Escape");
    ASSERT_TRUE(WaitUntil([&] { return !desktop.IsViewable(dialog); })) << "still open";
  }
}

// --- the arrow buttons --------------------------------------------------------

// Each click on an arrow of the "共通" page moves the capture window by one
// device pixel as the X server has it, also clicks in quick succession and on
// a scaled desktop; the size steps by one layout pixel (the scale's device
// pixels).
TEST(ArrowButtons, MoveAndSizeTheCaptureWindowOnePixelPerClick) {
  Desktop& desktop = TheDesktop();
  struct Case {
    int id;
    int dx, dy, dWidth, dHeight;
  };
  const Case cases[] = {
      {CommonPage::kMoveLeft, -1, 0, 0, 0}, {CommonPage::kMoveRight, 1, 0, 0, 0},
      {CommonPage::kMoveUp, 0, -1, 0, 0},   {CommonPage::kMoveDown, 0, 1, 0, 0},
      {CommonPage::kNarrower, 0, 0, -1, 0}, {CommonPage::kWider, 0, 0, 1, 0},
      {CommonPage::kShorter, 0, 0, 0, -1},  {CommonPage::kTaller, 0, 0, 0, 1},
  };
  constexpr int kClicks = 3;
  for (const double scale : {1.0, 2.0}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    Glimmerbox app({}, {{"QT_SCALE_FACTOR", scale == 1.0 ? "1" : "2"}});
    ASSERT_TRUE(app.WaitForWindows()) << app.Output();
    MoveMainWindowAside(desktop, app);
    const MainWindowMap map(desktop, app.mainWindow(), scale);
    ASSERT_TRUE(ClickOn(desktop, map.Tab(3)));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.id);
      const Rect before = desktop.RootGeometry(app.captureWindow());
      const int step = static_cast<int>(scale);
      const Rect expected{before.x + kClicks * c.dx, before.y + kClicks * c.dy,
                          before.width + kClicks * c.dWidth * step,
                          before.height + kClicks * c.dHeight * step};
      const Rect button = map.CommonPageButton(c.id);
      ASSERT_TRUE(desktop.Xdotool({"mousemove", "--sync",
                                   std::to_string(MainWindowMap::Centre(button, false)),
                                   std::to_string(MainWindowMap::Centre(button, true)), "click",
                                   "--repeat", std::to_string(kClicks), "--delay", "40", "1"}));
      Rect after;
      WaitUntil([&] { return (after = desktop.RootGeometry(app.captureWindow())) == expected; },
                std::chrono::seconds(10));
      EXPECT_EQ(ToString(after), ToString(expected)) << "from " << ToString(before);
    }
  }
}

}  // namespace
}  // namespace e2e
