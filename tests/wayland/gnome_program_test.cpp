// The real program on headless GNOME (mutter, its XWayland and its real
// screen-cast portal), used as a user uses it: the name typed into the name
// box, ▶ and ■ clicked through XTest on XWayland, the desktop's chooser
// answered with GNOME's own pointer (mutter's RemoteDesktop API,
// gnome_pointer.py) or skipped by a grant given before (gnome_grant.py).
// Under the hole lies an ordinary managed window of known colours
// (colour_boxes); the movie's size, its pixels, the arrow at GNOME's pointer
// and the grant kept for the next start are judged. Runs inside the session
// that scripts/with-wayland-session.sh gnome:SCALE starts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/movie_bar.h"
#include "e2e/glimmerbox_program.h"
#include "e2e/main_window_map.h"
#include "support/child_process.h"
#include "support/external_tool.h"

namespace {

namespace fs = std::filesystem;
using e2e::Desktop;
using e2e::Glimmerbox;
using e2e::Rect;
using glimmerbox::MovieBar;
using std::chrono::seconds;
using testsupport::ChildOutput;
using testsupport::ChildProcess;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

int Scale() { return std::max(1, std::atoi(Env("GNOME_SESSION_SCALE").c_str())); }

// What the programs started here need of the session: its bus and XWayland.
std::map<std::string, std::string> SessionEnvironment() {
  return {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + Env("XDG_RUNTIME_DIR") + "/bus"},
          {"DISPLAY", Env("GNOME_SESSION_DISPLAY")}};
}

// A helper script of this folder run to its end; its first line of output.
std::string RunScript(const std::vector<std::string>& args, int* exitCode) {
  ChildProcess child(args, SessionEnvironment(), ChildOutput::Pipe());
  std::string line, first;
  bool any = false;
  while (child.ReadLine(&line)) {
    if (!any) first = line;
    any = true;
  }
  int status = 0;
  child.WaitForExit(std::chrono::milliseconds(60000), &status);
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return first;
}

std::string Script(const char* name) { return std::string(WAYLAND_TESTS) + "/" + name; }

Desktop& GnomeDesktop() {
  static Desktop* desktop = [] {
    testsupport::DesktopOptions options;
    options.display = Env("GNOME_SESSION_DISPLAY");
    return new Desktop(options);
  }();
  return *desktop;
}

// Boxes (root coordinates, later ones on top) under and inside the hole.
struct Box {
  Rect area;
  uint32_t rgb;
};

std::vector<Box> BoxesFor(const Rect& hole) {
  const int w = hole.width, h = hole.height;
  return {{{hole.x - 2, hole.y - 2, w + 4, h + 4}, 0x2040C0},
          {{hole.x + w / 8, hole.y + h / 6, w / 2, h / 2}, 0xE01010},
          {{hole.x + w / 2, hole.y + h / 2, w / 3, h / 3}, 0x10D040}};
}

uint32_t ColourAt(const std::vector<Box>& boxes, int x, int y) {
  uint32_t found = 0;
  for (const Box& b : boxes) {
    if (b.area.Contains(x, y)) found = b.rgb;
  }
  return found;
}

// At scale 2 mutter draws XWayland's windows twice as large and smooths them:
// a pixel beside an edge takes a part of the other side.
bool BesideAnEdge(const std::vector<Box>& boxes, const Rect& hole, int x, int y) {
  if (x <= hole.x || x >= hole.right() - 1 || y <= hole.y || y >= hole.bottom() - 1) return true;
  for (const Box& b : boxes) {
    const Rect& r = b.area;
    const bool nearColumn = std::abs(x - r.x) <= 1 || std::abs(x - r.right()) <= 1;
    const bool nearRow = std::abs(y - r.y) <= 1 || std::abs(y - r.bottom()) <= 1;
    if ((nearColumn && y >= r.y - 1 && y <= r.bottom()) ||
        (nearRow && x >= r.x - 1 && x <= r.right())) {
      return true;
    }
  }
  return false;
}

// The managed window of colour_boxes, mapped and faded in by mutter.
class ColourBoxes {
 public:
  explicit ColourBoxes(const std::vector<Box>& boxes) {
    std::vector<std::string> args{COLOUR_BOXES_PROGRAM};
    for (const Box& b : boxes) {
      char text[64];
      std::snprintf(text, sizeof text, "%d,%d,%d,%d,%06x", b.area.x, b.area.y, b.area.width,
                    b.area.height, b.rgb);
      args.push_back(text);
    }
    child = std::make_unique<ChildProcess>(args, SessionEnvironment(), ChildOutput::Pipe());
    std::string line;
    ready_ = child->ReadLine(&line) && line == "ready";
    // mutter's plugin fades a new window in.
    if (ready_) std::this_thread::sleep_for(std::chrono::milliseconds(600));
  }
  ~ColourBoxes() { child->Stop(seconds(5)); }
  bool ready() const { return ready_; }

 private:
  std::unique_ptr<ChildProcess> child;
  bool ready_ = false;
};

struct Recorded {
  int width = 0, height = 0;
  std::vector<uint8_t> frames;  // bgra, top row first
  size_t count() const { return width * height > 0 ? frames.size() / (width * height * 4) : 0; }
  uint32_t At(size_t frame, int x, int y) const {
    const uint8_t* p = &frames[((frame * height + y) * width + x) * 4];
    return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
  }
};

Recorded Read(const fs::path& movie) {
  Recorded r;
  r.width = std::atoi(testsupport::ProbeStream(movie, 0, "width").c_str());
  r.height = std::atoi(testsupport::ProbeStream(movie, 0, "height").c_str());
  r.frames = testsupport::DecodeVideo(movie, "bgra");
  return r;
}

std::string SettingsValue(const fs::path& file, const std::string& name) {
  std::ifstream in(file);
  const std::string key = "\"" + name + "\"=";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  }
  return {};
}

class GnomeProgram : public ::testing::Test {
 protected:
  // Types `movie` into the name box and clicks ▶.
  void StartMovie(Glimmerbox& app, const fs::path& movie) {
    Desktop& desktop = GnomeDesktop();
    const e2e::MainWindowMap map(desktop, app.mainWindow());
    ASSERT_TRUE(e2e::ClickOn(desktop, map.MovieNameBox()));
    desktop.Xdotool({"key", "--clearmodifiers", "ctrl+a", "BackSpace"});
    desktop.Xdotool({"type", "--delay", "5", movie.string()});
    ASSERT_TRUE(e2e::ClickOn(desktop, map.MovieButton(MovieBar::kStartCommand)));
  }

  void StopMovie(Glimmerbox& app, const fs::path& movie) {
    Desktop& desktop = GnomeDesktop();
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
          return std::atoi(testsupport::ProbeStream(movie, 0, "nb_read_frames", true).c_str()) >=
                 10;
        },
        seconds(30)))
        << app.Output();
    const e2e::MainWindowMap map(desktop, app.mainWindow());
    ASSERT_TRUE(e2e::ClickOn(desktop, map.MovieButton(MovieBar::kStopCommand)));
    ASSERT_TRUE(e2e::WaitUntil([&] { return !app.HasOpen(movie); }, seconds(10)));
  }

  // The movie of the hole: its size, every pixel of its first and last
  // frames (but where the arrow is, and edges smoothed at scale 2), the arrow
  // at the pointer in the last.
  void ExpectTheHole(const fs::path& movie, const Rect& hole, const std::vector<Box>& boxes,
                     int pointerX, int pointerY) {
    const Recorded r = Read(movie);
    ASSERT_EQ(r.width, hole.width);
    ASSERT_EQ(r.height, hole.height);
    ASSERT_GE(r.count(), 10u);
    const Rect arrow{pointerX, pointerY, 12, 19};
    for (size_t frame : {size_t{0}, r.count() - 1}) {
      int wrong = 0;
      std::string first;
      for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) {
          const int rx = hole.x + x, ry = hole.y + y;
          if (arrow.Contains(rx, ry)) continue;
          if (Scale() != 1 && BesideAnEdge(boxes, hole, rx, ry)) continue;
          const uint32_t got = r.At(frame, x, y), wanted = ColourAt(boxes, rx, ry);
          if (got != wanted && wrong++ == 0) {
            char text[96];
            std::snprintf(text, sizeof text, "(%d,%d) is %06x, not %06x", x, y, got, wanted);
            first = text;
          }
        }
      }
      EXPECT_EQ(wrong, 0) << "frame " << frame << ": " << first;
    }
    const size_t last = r.count() - 1;
    EXPECT_EQ(r.At(last, pointerX - hole.x, pointerY - hole.y), 0x000000u) << "the arrow's tip";
    EXPECT_EQ(r.At(last, pointerX - hole.x + 1, pointerY - hole.y + 3), 0xFFFFFFu)
        << "inside the arrow";
  }

  // One run: the program with `settings`, a movie recorded with the chooser
  // answered (when `chooser`), then a second one that must need no answer.
  void RecordTwice(bool chooser, const std::map<std::string, std::string>& extraSettings) {
    Desktop& desktop = GnomeDesktop();
    ASSERT_TRUE(desktop.ok()) << "no XWayland at " << Env("GNOME_SESSION_DISPLAY");
    testsupport::TempDir movies;
    std::map<std::string, std::string> settings = {{"CheckSeqMovieFile", e2e::Dword(0)},
                                                   {"MovieFrameRate", e2e::Dword(10)},
                                                   {"CheckSoundCapture", e2e::Dword(0)},
                                                   {"CheckPreview", e2e::Dword(0)},
                                                   {"CheckCursorCap", e2e::Dword(1)}};
    for (const auto& [name, value] : extraSettings) settings[name] = value;
    // The desktop's own session says Wayland; the program finds the portal itself.
    Glimmerbox app(settings, SessionEnvironment(), desktop);
    ASSERT_TRUE(app.WaitForWindows()) << app.Output();
    // The capture window near the top left.
    const xcb_window_t capture = desktop.TopLevelOf(app.captureWindow());
    desktop.Xdotool({"windowmove", std::to_string(capture), "40", "40"});
    ASSERT_TRUE(e2e::WaitUntil([&] {
      const Rect at = desktop.RootGeometry(capture);
      return at.x == 40 && at.y == 40;
    })) << e2e::ToString(desktop.RootGeometry(capture));
    // The main window at the right edge, clear of the desktop's dialog, which
    // mutter centres and may keep below the window that has the focus.
    const Rect screen = desktop.RootGeometry(desktop.root());
    const Rect mainAt = desktop.RootGeometry(app.mainWindow());
    const int mainX = screen.width - mainAt.width - 10;
    desktop.Xdotool({"windowmove", std::to_string(app.mainWindow()), std::to_string(mainX), "40"});
    ASSERT_TRUE(e2e::WaitUntil([&] {
      return desktop.RootGeometry(app.mainWindow()).x > screen.width / 2 + 270;
    })) << e2e::ToString(desktop.RootGeometry(app.mainWindow()));
    const Rect hole = desktop.ShapeHole(app.captureWindow());
    ASSERT_GT(hole.width, 20) << e2e::ToString(hole);
    const std::vector<Box> boxes = BoxesFor(hole);
    ColourBoxes colours(boxes);
    ASSERT_TRUE(colours.ready());
    // GNOME's pointer over the hole (stream pixels are physical).
    const int px = hole.x + hole.width / 4, py = hole.y + hole.height / 5;
    const std::vector<std::string> pointerToHole = {SYSTEM_PYTHON, Script("gnome_pointer.py"),
                                                    "move", std::to_string(px * Scale()),
                                                    std::to_string(py * Scale())};
    int code = 0;
    RunScript(pointerToHole, &code);
    ASSERT_EQ(code, 0);

    const fs::path first = movies.path() / "first.avi";
    StartMovie(app, first);
    if (HasFatalFailure()) return;
    if (chooser) {
      RunScript({SYSTEM_PYTHON, Script("gnome_pointer.py"), "answer-chooser", "share", "30"},
                &code);
      ASSERT_EQ(code, 0) << "no chooser came; the program said:\n" << app.Output();
      // The answer took GNOME's pointer to the dialog.
      RunScript(pointerToHole, &code);
    }
    ASSERT_TRUE(e2e::WaitUntil([&] { return fs::exists(first); }, seconds(30))) << app.Output();
    StopMovie(app, first);
    if (HasFatalFailure()) return;
    ExpectTheHole(first, hole, boxes, px, py);

    // The second start uses the grant the first one kept: nobody answers anything.
    const fs::path second = movies.path() / "second.avi";
    StartMovie(app, second);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(e2e::WaitUntil([&] { return fs::exists(second); }, seconds(15)))
        << "the second start asked again; the program said:\n"
        << app.Output();
    StopMovie(app, second);
    if (HasFatalFailure()) return;
    ExpectTheHole(second, hole, boxes, px, py);

    ASSERT_TRUE(app.Signal(SIGTERM));
    ASSERT_TRUE(app.WaitForExit(std::chrono::milliseconds(10000)));
    const std::string token = SettingsValue(app.SettingsFile(), "ScreenCastRestoreToken");
    EXPECT_TRUE(std::regex_match(token, std::regex("\"[0-9a-f-]{36}\""))) << token;
  }
};

TEST_F(GnomeProgram, ChooserAnsweredWithGnomesPointerThenTheGrantServesTheNextStart) {
  RecordTwice(true, {});
}

TEST_F(GnomeProgram, GrantGivenBeforeStartsWithoutTheChooser) {
  int code = 0;
  const std::string token = RunScript({SYSTEM_PYTHON, Script("gnome_grant.py")}, &code);
  ASSERT_EQ(code, 0);
  RecordTwice(false, {{"ScreenCastRestoreToken", e2e::Quoted(token)}});
}

}  // namespace
