// The user's journeys: every instruction of the README's "Using Glimmerbox"
// done as a user does it, on the real `glimmerbox` on Xvfb with openbox, with
// input only through the X server (xdotool), and judged by the X server
// (geometry, pixels, windows) and by ffprobe on the files. One fixture, one
// table: each journey names the README claim it proves.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "app/movie_bar.h"
#include "e2e/glimmerbox_program.h"
#include "e2e/main_window_map.h"
#include "support/external_tool.h"

namespace journeys {
namespace {

namespace fs = std::filesystem;
using e2e::ClickOn;
using e2e::Desktop;
using e2e::Glimmerbox;
using e2e::MainWindowMap;
using e2e::Rect;
using e2e::WaitUntil;
using glimmerbox::MovieBar;

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A user's home of its own (HOME: the videos and pictures folders are
// ~/Videos and ~/Pictures), an xdg-open that notes what it was asked to open,
// and the real program on the test desktop, started as from that home.
class Journey {
 public:
  explicit Journey(const std::map<std::string, std::string>& settings)
      : desktop_(e2e::TheDesktop()) {
    fs::create_directories(bin());
    const fs::path xdgOpen = bin() / "xdg-open";
    std::ofstream(xdgOpen) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened().string() << "'\n";
    fs::permissions(xdgOpen, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    app_ = std::make_unique<Glimmerbox>(
        settings, std::map<std::string, std::string>{
                      {"HOME", home_.path().string()},
                      {"PATH", bin().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
                  });
  }

  bool Start() {
    if (!app_->WaitForWindows()) return false;
    map_ = std::make_unique<MainWindowMap>(desktop_, app_->mainWindow());
    return true;
  }

  Desktop& desktop() { return desktop_; }
  Glimmerbox& app() { return *app_; }
  const MainWindowMap& map() const { return *map_; }
  fs::path videos() const { return home_.path() / "Videos"; }
  fs::path pictures() const { return home_.path() / "Pictures"; }
  // What xdg-open was asked to open, one argument a line.
  std::string Opened() const { return ReadFile(opened()); }

  bool Click(const Rect& r) { return ClickOn(desktop_, r); }
  bool Movie(int command) { return Click(map_->MovieButton(command)); }
  // Clicks into a box, selects what it holds and types `text` over it.
  bool Type(const Rect& box, const std::string& text) {
    return Click(box) && desktop_.Key("ctrl+a") && desktop_.Xdotool({"type", "--delay", "5", text});
  }
  // Waits until `file` has grown past its first frame.
  bool Recording(const fs::path& file) {
    return WaitUntil([&] { return fs::exists(file) && fs::file_size(file) > 8192; });
  }
  // Waits until the program no longer holds `file` open.
  bool Closed(const fs::path& file) {
    return WaitUntil([&] { return !app_->HasOpen(file); });
  }
  // A top-level window of the program other than its own two with `title`.
  xcb_window_t WaitForDialog(const std::string& title) {
    xcb_window_t found = 0;
    WaitUntil([&] {
      for (xcb_window_t w : desktop_.FindWindows("", title)) {
        if (w != app_->mainWindow() && desktop_.IsViewable(w)) found = w;
      }
      return found != 0;
    });
    return found;
  }
  // Whether the program shows a tooltip window now.
  bool ToolTipShown() {
    for (xcb_window_t w : desktop_.FindWindows("")) {
      if (!desktop_.IsViewable(w)) continue;
      for (const std::string& type : desktop_.AtomListProperty(w, "_NET_WM_WINDOW_TYPE")) {
        if (type == "_NET_WM_WINDOW_TYPE_TOOLTIP") return true;
      }
    }
    return false;
  }

 private:
  fs::path bin() const { return home_.path() / "bin"; }
  fs::path opened() const { return home_.path() / "opened.txt"; }

  Desktop& desktop_;
  testsupport::TempDir home_;
  std::unique_ptr<Glimmerbox> app_;
  std::unique_ptr<MainWindowMap> map_;
};

struct JourneyCase {
  const char* name;
  std::map<std::string, std::string> settings;
  std::function<void(Journey&)> walk;
};

// README: "type a file name ... The ▶ button starts, ■ stops"; a name that is
// not absolute goes into the videos folder, never the start-up folder; after ■
// the status bar's last part shows its name, the whole path under the pointer;
// the right-click menu's "フォルダを開く" opens its folder.
void TypedNameGoesToTheVideosFolder(Journey& j) {
  ASSERT_TRUE(j.Type(j.map().MovieNameBox(), "demo.avi"));
  const Rect namePart = j.map().StatusPart(3);
  const testsupport::Pixels emptyPart = j.desktop().ReadScreen(namePart);
  ASSERT_TRUE(j.Movie(MovieBar::kStartCommand));
  const fs::path movie = j.videos() / "demo.avi";
  ASSERT_TRUE(j.Recording(movie)) << "no movie in " << j.videos() << "\n" << j.app().Output();
  ASSERT_TRUE(j.Movie(MovieBar::kStopCommand));
  ASSERT_TRUE(j.Closed(movie));
  EXPECT_FALSE(fs::exists(fs::current_path() / "demo.avi")) << "written into the start-up folder";
  EXPECT_EQ(testsupport::ProbeStream(movie, 0, "codec_type"), "video");

  EXPECT_TRUE(WaitUntil([&] { return j.desktop().ReadScreen(namePart).rgb != emptyPart.rgb; }))
      << "the status bar does not show the movie's name";
  EXPECT_FALSE(j.ToolTipShown());
  j.desktop().Xdotool({"mousemove", std::to_string(namePart.x + 10),
                       std::to_string(namePart.y + namePart.height / 2)});
  EXPECT_TRUE(WaitUntil(std::bind(&Journey::ToolTipShown, &j), std::chrono::seconds(5)))
      << "no tooltip over the movie's name";

  const Rect client = j.map().client();
  ASSERT_TRUE(j.desktop().Click(client.x + 3, client.y + 3, 3));
  // The second item, below the about box's.
  ASSERT_TRUE(j.desktop().Click(client.x + 30, client.y + 3 + 30));
  EXPECT_TRUE(WaitUntil([&] { return !j.Opened().empty(); })) << "xdg-open was not asked";
  EXPECT_EQ(j.Opened(), "file://" + j.videos().string() + "\n");
}

// README: "choose one with the folder button": the Save As dialog is in
// Japanese and opens in the videos folder; its proposed name, taken as it
// is, records there.
void SaveAsDialogOpensInTheVideosFolder(Journey& j) {
  fs::create_directories(j.videos());
  ASSERT_TRUE(j.Click(j.map().MovieFileButton()));
  const xcb_window_t dialog = j.WaitForDialog("名前を付けて保存");
  ASSERT_NE(dialog, 0u) << "no Save As dialog with a Japanese title";
  j.desktop().Xdotool({"windowactivate", "--sync", std::to_string(dialog)});
  j.desktop().Key("Return");
  ASSERT_TRUE(WaitUntil([&] { return !j.desktop().IsViewable(dialog); }));
  ASSERT_TRUE(j.Movie(MovieBar::kStartCommand));
  const fs::path movie = j.videos() / "glimmerbox.avi";
  ASSERT_TRUE(j.Recording(movie)) << "no movie in " << j.videos();
  ASSERT_TRUE(j.Movie(MovieBar::kStopCommand));
  ASSERT_TRUE(j.Closed(movie));
}

// README: "Stills ... the camera button saves the frame under the hole as BMP
// or JPEG (by the name's extension)": a typed name that is not absolute goes
// into the pictures folder, while idle and while recording.
void StillsGoToThePicturesFolder(Journey& j) {
  ASSERT_TRUE(j.Type(j.map().StillNameBox(), "idle.bmp"));
  ASSERT_TRUE(j.Click(j.map().StillButton()));
  const fs::path idle = j.pictures() / "idle.bmp";
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(idle) && fs::file_size(idle) > 54; }))
      << "no still in " << j.pictures();
  ASSERT_TRUE(j.Type(j.map().MovieNameBox(), "with-still.avi"));
  ASSERT_TRUE(j.Movie(MovieBar::kStartCommand));
  const fs::path movie = j.videos() / "with-still.avi";
  ASSERT_TRUE(j.Recording(movie));
  ASSERT_TRUE(j.Type(j.map().StillNameBox(), "recording.jpg"));
  ASSERT_TRUE(j.Click(j.map().StillButton()));
  const fs::path cut = j.pictures() / "recording.jpg";
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(cut) && fs::file_size(cut) > 100; }));
  ASSERT_TRUE(j.Movie(MovieBar::kStopCommand));
  ASSERT_TRUE(j.Closed(movie));
  const Rect hole = j.desktop().ShapeHole(j.app().captureWindow());
  for (const fs::path& still : {idle, cut}) {
    EXPECT_EQ(testsupport::ProbeStream(still, 0, "width"), std::to_string(hole.width)) << still;
    EXPECT_EQ(testsupport::ProbeStream(still, 0, "height"), std::to_string(hole.height)) << still;
  }
}

const JourneyCase kJourneys[] = {
    {"TypedNameGoesToTheVideosFolder", {}, TypedNameGoesToTheVideosFolder},
    {"SaveAsDialogOpensInTheVideosFolder", {}, SaveAsDialogOpensInTheVideosFolder},
    {"StillsGoToThePicturesFolder", {}, StillsGoToThePicturesFolder},
};

class Journeys : public testing::TestWithParam<JourneyCase> {};

TEST_P(Journeys, Walk) {
  Journey journey(GetParam().settings);
  ASSERT_TRUE(journey.Start()) << journey.app().Output();
  GetParam().walk(journey);
}

INSTANTIATE_TEST_SUITE_P(Readme, Journeys, testing::ValuesIn(kJourneys),
                         [](const testing::TestParamInfo<JourneyCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace journeys
