#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <string>

#include "xvfb_server.h"

namespace capturetest {

// A private Xvfb whose root window shows a known picture (the values of
// screentest::ScreenValue) as its background, so that it survives windows
// moving over it; optionally with openbox managing the windows.
class TestDisplay {
 public:
  TestDisplay(int depth, bool windowManager);
  ~TestDisplay();
  bool ok() const { return ok_; }
  int depth() const { return depth_; }
  const std::string& name() const { return server_.display(); }
  bool managed() const { return wmPid_ > 0; }
  xcb_connection_t* connection() const { return connection_; }
  xcb_window_t root() const { return root_; }

  // The top-level child of the root that holds the pointer (0: the root itself).
  xcb_window_t WindowUnderPointer();
  // Rectangles of a window's bounding shape, in window coordinates.
  bool ShapeContains(xcb_window_t window, int x, int y);

  // Points this process's toolkit (and anything it starts) at this display,
  // on the X11 platform and with no session bus: Qt's failed attempt to reach
  // one leaks inside libdbus. Call before the application object exists.
  void UseForThisProcess() const;

 private:
  bool PaintRootPicture();
  bool StartWindowManager();

  screentest::XvfbServer server_;
  int depth_;
  bool ok_ = false;
  pid_t wmPid_ = -1;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
};

// A small override-redirect window whose colour is a running number: each
// Show(n) fills it with n, so grabbed frames tell which moment they come from.
class CounterWindow {
 public:
  CounterWindow(xcb_connection_t* connection, xcb_window_t root, int x, int y, int w, int h);
  ~CounterWindow();
  void Show(uint32_t value);

 private:
  xcb_connection_t* connection_;
  xcb_window_t window_;
};

}  // namespace capturetest
