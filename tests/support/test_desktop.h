#pragma once

// A private X desktop for tests: an Xvfb of its own (optionally with openbox
// managing the windows, and with a known picture as the root background), and
// what a test needs there: windows found by WM_CLASS or title, their geometry
// and properties as the X server holds them, the screen's pixels, the pointer,
// real input through xdotool, and plain windows of its own.
//
// A test program that links test_desktop_main gets one desktop for all its
// tests (see desktop_main.h). A Desktop is used from the thread that made it.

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

#include "support/child_process.h"
#include "support/xvfb_server.h"

namespace testsupport {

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

struct DesktopOptions {
  // An X server that is already running (a compositor's XWayland, with its
  // own window manager) to use instead of a private Xvfb; it is left running.
  std::string display = {};
  int width = 640;
  int height = 480;
  int depth = 24;
  bool windowManager = false;  // openbox
  // The root window's background shows the picture of painted_screen.h, so
  // that it stays when windows move over it.
  bool painted = false;
};

class Desktop {
 public:
  // Starts Xvfb (and openbox); ok() tells whether everything came up.
  explicit Desktop(const DesktopOptions& options);
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  bool ok() const { return ok_; }
  const std::string& display() const { return server.display(); }  // e.g. ":7"
  const DesktopOptions& options() const { return options_; }
  int depth() const { return options_.depth; }
  bool managed() const { return windowManager != nullptr; }
  xcb_connection_t* connection() const { return connection_; }
  xcb_window_t root() const { return root_; }

  // Points this process's toolkit and the programs it starts (xdotool, the
  // program under test) at this desktop, on the X11 platform and with no
  // session bus. Call before the application object exists.
  void UseForThisProcess() const;

  // Windows anywhere in the tree (openbox puts clients inside its frames)
  // whose WM_CLASS class part is `wmClass` (empty: any) and whose title
  // (_NET_WM_NAME, else WM_NAME) is `title` (empty: any), mapped or not.
  std::vector<xcb_window_t> FindWindows(const std::string& wmClass, const std::string& title = {});
  // The first such window that is mapped (viewable), waited for.
  xcb_window_t WaitForWindow(const std::string& wmClass, const std::string& title = {});

  // The window's inside, in root coordinates, as the server has it now.
  Rect RootGeometry(xcb_window_t window);
  bool IsViewable(xcb_window_t window);
  // Whether the window's bounding shape holds (x, y), in window coordinates.
  bool ShapeContains(xcb_window_t window, int x, int y);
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

  // What the screen shows in `area` (root window pixels; depth 24).
  Pixels ReadScreen(const Rect& area);

  // Moves the pointer to (x, y) and waits until the server did it.
  bool WarpPointer(int x, int y);
  // The top-level child of the root that holds the pointer (0: the root itself).
  xcb_window_t WindowUnderPointer();
  // The pointer's picture now (XFIXES), its pixels and hot spot: windows
  // show the same shape of pointer exactly when these are equal.
  std::vector<uint32_t> CursorImage();
  // The modifier keys and buttons held now, as X reports them with the
  // pointer (XCB_MOD_MASK_1 is Alt).
  uint16_t HeldKeysAndButtons();

  // Real input through xdotool (XTest); each returns once xdotool finished.
  bool Click(int x, int y, int button = 1);
  bool Key(const std::string& keys);  // to the focused window, e.g. "alt+F4"
  bool Xdotool(const std::vector<std::string>& args);

  // Waits until every request so far has reached the server.
  void Sync();

 private:
  bool PaintRootPicture();
  bool StartWindowManager();

  DesktopOptions options_;
  XvfbServer server;
  std::unique_ptr<ChildProcess> windowManager;
  bool ok_ = false;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  std::map<std::string, xcb_atom_t> atoms;
};

// A plain X window painted from a function of its pixel position, not
// managed by the window manager (override-redirect), above all others unless
// lowered. Depth 24.
class ColourWindow {
 public:
  using Paint = std::function<uint32_t(int x, int y)>;  // 0xRRGGBB at window (x, y)
  ColourWindow(Desktop& desktop, const Rect& area, Paint paint);
  ColourWindow(Desktop& desktop, const Rect& area, uint32_t rgb);
  ~ColourWindow();
  ColourWindow(const ColourWindow&) = delete;
  ColourWindow& operator=(const ColourWindow&) = delete;
  xcb_window_t id() const { return window; }
  // Puts the window below every other, managed windows included (openbox
  // keeps its own windows below an unmanaged one that came later).
  void Lower();

 private:
  Desktop& desktop;
  xcb_window_t window = 0;
};

// A small override-redirect window of one colour, on a connection of the
// caller's (so that another thread may paint through its own): each Show(n)
// fills it with the pixel value n, so grabbed frames tell which moment they
// come from.
class CounterWindow {
 public:
  CounterWindow(xcb_connection_t* connection, const Rect& area);
  ~CounterWindow();
  CounterWindow(const CounterWindow&) = delete;
  CounterWindow& operator=(const CounterWindow&) = delete;
  void Show(uint32_t value);

 private:
  xcb_connection_t* connection;
  xcb_window_t window;
};

}  // namespace testsupport
