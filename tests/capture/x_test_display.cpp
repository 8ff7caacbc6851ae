/*
 * Gives capture tests an X screen whose pixels are known in advance, at a chosen colour depth and
 * with or without a window manager. The constructor connects to its own server, paints the root
 * and then starts the window manager, each step only if the one before succeeded. Painting and
 * window changes end in a round trip to the server, so a caller can grab the screen as soon as
 * they return.
 */
#include "x_test_display.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/shape.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "painted_screen.h"

extern char** environ;

namespace capturetest {

TestDisplay::TestDisplay(int depth, bool windowManager)
    : server_(screentest::kScreenWidth, screentest::kScreenHeight, depth), depth_(depth) {
  if (!server_.ok()) return;
  // xcb_connect returns an object even on failure, and that too must be released, so the
  // destructor disconnects whatever the error state.
  connection_ = xcb_connect(server_.display().c_str(), nullptr);
  if (xcb_connection_has_error(connection_)) return;
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  ok_ = PaintRootPicture() && (!windowManager || StartWindowManager());
}

// The body ends and reaps the window manager while server_ still exists, as members are destroyed
// only afterwards.
TestDisplay::~TestDisplay() {
  if (wmPid_ > 0) {
    kill(wmPid_, SIGTERM);
    waitpid(wmPid_, nullptr, 0);
  }
  if (connection_ != nullptr) xcb_disconnect(connection_);
}

bool TestDisplay::PaintRootPicture() {
  const int width = screentest::kScreenWidth, height = screentest::kScreenHeight;
  // Depth 24 takes 4 bytes, 16 and 15 take 2, and 8 takes 1.
  const int bytesPerPixel = depth_ > 16 ? 4 : depth_ > 8 ? 2 : 1;
  const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
  xcb_create_pixmap(connection_, static_cast<uint8_t>(depth_), pixmap, root_, width, height);
  const xcb_gcontext_t gc = xcb_generate_id(connection_);
  xcb_create_gc(connection_, gc, pixmap, 0, nullptr);
  // Strips keep each request small: 640 pixels of 4 bytes make 40960 bytes. The screen height must
  // be a multiple of 16 for the last strip to end at the bottom edge, and rows are packed with no
  // padding.
  constexpr int kStripRows = 16;
  std::vector<uint8_t> strip(static_cast<size_t>(width) * bytesPerPixel * kStripRows);
  for (int top = 0; top < height; top += kStripRows) {
    for (int y = top; y < top + kStripRows; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint32_t v = screentest::ScreenValue(depth_, x, y);
        std::memcpy(&strip[(static_cast<size_t>(y - top) * width + x) * bytesPerPixel], &v,
                    bytesPerPixel);
      }
    }
    xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width, kStripRows, 0,
                  static_cast<int16_t>(top), 0, static_cast<uint8_t>(depth_),
                  static_cast<uint32_t>(strip.size()), strip.data());
  }
  // As the root's background, the picture is restored by the server wherever a window moves away.
  // A clear of width and height 0 reaches to the window's edges, and the server keeps the pixmap
  // alive after it is freed here.
  xcb_change_window_attributes(connection_, root_, XCB_CW_BACK_PIXMAP, &pixmap);
  xcb_clear_area(connection_, 0, root_, 0, 0, 0, 0);
  xcb_free_gc(connection_, gc);
  xcb_free_pixmap(connection_, pixmap);
  // Waiting for any reply proves the server has handled all earlier requests on this connection.
  free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  return xcb_connection_has_error(connection_) == 0;
}

bool TestDisplay::StartWindowManager() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
  }
  env.push_back("DISPLAY=" + server_.display());
  std::vector<char*> envp;
  // Pointers are taken only once env has stopped growing, since a reallocation would move the
  // strings.
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  char program[] = "openbox";
  char option[] = "--sm-disable";
  char* argv[] = {program, option, nullptr};
  if (posix_spawnp(&wmPid_, "openbox", nullptr, nullptr, argv, envp.data()) != 0) {
    // Keeps the destructor from signalling a process that was never started.
    wmPid_ = -1;
    return false;
  }
  // The window manager is up once it names itself on the root window.
  const char kAtom[] = "_NET_SUPPORTING_WM_CHECK";
  // The 0 creates the atom if the window manager has not yet done so, so polling can begin at
  // once.
  auto* atomReply = xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, sizeof kAtom - 1, kAtom), nullptr);
  if (atomReply == nullptr) return false;
  const xcb_atom_t atom = atomReply->atom;
  free(atomReply);
  // Waits at least 200 * 25 ms = 5 s before giving up; the process is then still left to the
  // destructor.
  for (int i = 0; i < 200; ++i) {
    auto* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root_, atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool present = reply != nullptr && xcb_get_property_value_length(reply) > 0;
    free(reply);
    if (present) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// Yields the root's direct child, not a deeper descendant, and 0 when there is none or the query
// fails.
xcb_window_t TestDisplay::WindowUnderPointer() {
  auto* reply =
      xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
  const xcb_window_t child = reply != nullptr ? reply->child : 0;
  free(reply);
  return child;
}

// x and y are relative to the window's origin. Right and bottom edges are exclusive: a rectangle
// at 10 of width 5 holds 10 to 14.
bool TestDisplay::ShapeContains(xcb_window_t window, int x, int y) {
  auto* reply = xcb_shape_get_rectangles_reply(
      connection_, xcb_shape_get_rectangles(connection_, window, XCB_SHAPE_SK_BOUNDING), nullptr);
  if (reply == nullptr) return false;
  bool inside = false;
  const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply);
  for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i) {
    if (x >= r[i].x && x < r[i].x + r[i].width && y >= r[i].y && y < r[i].y + r[i].height) {
      inside = true;
    }
  }
  free(reply);
  return inside;
}

CounterWindow::CounterWindow(xcb_connection_t* connection, xcb_window_t root, int x, int y, int w,
                             int h)
    : connection_(connection), window_(xcb_generate_id(connection)) {
  // Values must follow the order of the mask bits, lowest first. Override-redirect keeps a window
  // manager from framing or placing the window.
  const uint32_t values[] = {0, 1};  // background pixel, override-redirect
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root, static_cast<int16_t>(x),
                    static_cast<int16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(connection_, window_);
  Show(0);
}

CounterWindow::~CounterWindow() {
  xcb_destroy_window(connection_, window_);
  // Sends the buffered destroy request now, as no later call may do so.
  xcb_flush(connection_);
}

void CounterWindow::Show(uint32_t value) {
  // A new background alone repaints nothing; the clear below makes it visible.
  xcb_change_window_attributes(connection_, window_, XCB_CW_BACK_PIXEL, &value);
  xcb_clear_area(connection_, 0, window_, 0, 0, 0, 0);
  free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

// Call before the process opens a display or creates its Qt application, which read these
// variables at start.
void TestDisplay::UseForThisProcess() const {
  setenv("DISPLAY", name().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

}  // namespace capturetest
