#pragma once

// End-to-end test support: one private X desktop (Xvfb 1920x1080x24 with
// openbox managing the windows) per test program, the real `glimmerbox`
// program started on it as a child process, and what a user would see and do
// there: windows found by WM_CLASS or title, their geometry and properties as
// the X server holds them, the root window's pixels, real input through
// xdotool, and plain coloured X windows to put under the capture hole.
//
// A test program links e2e_support (which brings its own main): the desktop
// starts once before the first test and stops after the last. The test process
// itself also runs a QGuiApplication on that desktop, so that a test can
// measure the dialog font (dialog units to pixels) as the program does.
// Everything here is called from the test's main thread.

#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/external_tool.h"

namespace e2e {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  int right() const { return x + width; }    // one past the last column
  int bottom() const { return y + height; }  // one past the last row
  bool Contains(int px, int py) const {
    return px >= x && px < right() && py >= y && py < bottom();
  }
  bool operator==(const Rect&) const = default;
};
std::string ToString(const Rect& r);
bool Intersects(const Rect& a, const Rect& b);
Rect Inside(const Rect& r, int by);  // `r` less a border of `by` pixels

// Pixels read from the screen, 0xRRGGBB, top row first.
struct Pixels {
  Rect area;
  std::vector<uint32_t> rgb;
  uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * area.width + x]; }
  // How many pixels satisfy `match`, and the smallest rectangle holding them
  // (in screen coordinates; empty when none).
  int Count(const std::function<bool(uint32_t)>& match, Rect* bounds = nullptr) const;
  // Saves the pixels as a PNG, for looking at a failure.
  bool SavePng(const std::filesystem::path& file) const;
};

// Polls `done` until it holds or `limit` has passed; true when it held. The
// limit is a bound for a slow machine, never an expected time.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(20));

// The private desktop of the test program.
class Desktop {
 public:
  static constexpr int kWidth = 1920;
  static constexpr int kHeight = 1080;

  // Starts Xvfb and openbox; ok() tells whether both came up.
  Desktop();
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  bool ok() const { return ok_; }
  const std::string& display() const;  // e.g. ":7"
  xcb_connection_t* connection() const { return connection_; }
  xcb_window_t root() const { return root_; }

  // Windows anywhere in the tree (openbox puts clients inside its frames)
  // whose WM_CLASS class part is `wmClass` (empty: any) and whose title
  // (_NET_WM_NAME, else WM_NAME) is `title` (empty: any), mapped or not.
  std::vector<xcb_window_t> FindWindows(const std::string& wmClass, const std::string& title = {});
  // The first such window that is mapped (viewable), waited for.
  xcb_window_t WaitForWindow(const std::string& wmClass, const std::string& title = {});

  // The window's inside, in root coordinates, as the server has it now.
  Rect RootGeometry(xcb_window_t window);
  bool IsViewable(xcb_window_t window);
  // The see-through part of a shaped window: the smallest rectangle holding
  // every pixel of the window that its bounding shape leaves out, in root
  // coordinates (empty when the shape covers all of it).
  Rect ShapeHole(xcb_window_t window);
  // The frame openbox put around a client (the client itself when unmanaged).
  xcb_window_t TopLevelOf(xcb_window_t window);

  // Properties: atom by name, text (STRING / UTF8_STRING, parts joined by
  // '\n'), 32-bit values, and the names of an atom list.
  xcb_atom_t Atom(const std::string& name);
  std::string AtomName(xcb_atom_t atom);
  std::string TextProperty(xcb_window_t window, const std::string& name);
  std::vector<uint32_t> Property32(xcb_window_t window, const std::string& name);
  std::vector<std::string> AtomListProperty(xcb_window_t window, const std::string& name);
  std::string WmClass(xcb_window_t window);  // "instance\nclass"
  std::string Title(xcb_window_t window);

  // What the screen shows in `area` (root window pixels).
  Pixels ReadScreen(const Rect& area);

  // Real input through xdotool (XTest); each returns once xdotool finished.
  bool Click(int x, int y, int button = 1);
  bool Key(const std::string& keys);  // to the focused window, e.g. "alt+F4"
  bool Xdotool(const std::vector<std::string>& args);

  // Waits until every request so far has reached the server.
  void Sync();

 private:
  bool StartWindowManager();

  struct Server;
  std::unique_ptr<Server> server_;
  bool ok_ = false;
  pid_t wmPid_ = -1;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  std::map<std::string, xcb_atom_t> atoms_;
};

// The desktop of the running test program (started by e2e_support's main).
Desktop& TheDesktop();

// A plain X window painted from a function of its pixel position, not
// managed by the window manager (override-redirect), above all others unless
// lowered.
class ColourWindow {
 public:
  using Paint = std::function<uint32_t(int x, int y)>;  // 0xRRGGBB at window (x, y)
  ColourWindow(Desktop& desktop, const Rect& area, Paint paint);
  ColourWindow(Desktop& desktop, const Rect& area, uint32_t rgb);
  ~ColourWindow();
  ColourWindow(const ColourWindow&) = delete;
  ColourWindow& operator=(const ColourWindow&) = delete;
  xcb_window_t id() const { return window_; }
  // Puts the window below every other, managed windows included (openbox
  // keeps its own windows below an unmanaged one that came later).
  void Lower();

 private:
  Desktop& desktop_;
  xcb_window_t window_ = 0;
};

// The real `glimmerbox` program on the test desktop, with its own settings
// folder (XDG_CONFIG_HOME) and no session bus. Killed if still running when
// the object goes away.
class Glimmerbox {
 public:
  // `settings`: values for the settings file, written before the start, in
  // the registry-export form: "Name" -> "dword:00000001" or "\"text\"".
  explicit Glimmerbox(const std::map<std::string, std::string>& settings = {},
                      const std::map<std::string, std::string>& extraEnvironment = {});
  ~Glimmerbox();
  Glimmerbox(const Glimmerbox&) = delete;
  Glimmerbox& operator=(const Glimmerbox&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const std::filesystem::path& folder() const { return dir_.path(); }  // scratch for the test
  std::filesystem::path SettingsFile() const;
  std::string Output() const;  // what the program printed so far

  // Waits for the main window ("Glimmerbox") and the capture window to be
  // mapped; false if the program died or they never came.
  bool WaitForWindows();
  xcb_window_t mainWindow() const { return mainWindow_; }
  xcb_window_t captureWindow() const { return captureWindow_; }

  // Waits up to `limit` for the program to end; true with its exit status.
  bool WaitForExit(std::chrono::milliseconds limit, int* status = nullptr);
  bool Running();

 private:
  testsupport::TempDir dir_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  xcb_window_t mainWindow_ = 0;
  xcb_window_t captureWindow_ = 0;
};

// Dialog units of the program's dialog font to pixels, measured in this
// process on the test desktop (at the desktop's own scale).
Rect DialogUnitsToPixels(const Rect& du);

}  // namespace e2e
