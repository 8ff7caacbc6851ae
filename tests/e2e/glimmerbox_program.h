#pragma once

// End-to-end tests: the real `glimmerbox` program as a child process on the
// test program's private desktop (Xvfb 1920x1080x24 with openbox, see
// support/test_desktop.h), judged from outside. A test program links
// e2e_support and test_desktop_main: the desktop starts once before the first
// test and stops after the last. The test process itself runs a QApplication
// on that desktop, so that a test can measure the dialog font (dialog units
// to pixels) as the program does. Everything here is called from the test's
// main thread.

#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "support/child_process.h"
#include "support/desktop_main.h"
#include "support/external_tool.h"
#include "support/test_desktop.h"

namespace e2e {

using testsupport::ColourWindow;
using testsupport::Desktop;
using testsupport::Inside;
using testsupport::Intersects;
using testsupport::Pixels;
using testsupport::Rect;
using testsupport::TheDesktop;
using testsupport::ToString;
using testsupport::WaitUntil;

constexpr int kDesktopWidth = 1920;
constexpr int kDesktopHeight = 1080;
// The desktop every end-to-end test program runs on (the one of
// DesktopOfThisProgram for every program linking e2e_support).
testsupport::DesktopOptions EndToEndDesktop();

// The real `glimmerbox` program on a test desktop (the test program's unless
// told; it may go first, as in a test of a lost X server), with its own
// settings folder (XDG_CONFIG_HOME) and no session bus.
// Asked to end (SIGTERM), then killed, if still running when the object goes
// away.
class Glimmerbox {
 public:
  // `settings`: values for the settings file, written before the start, in
  // the registry-export form: "Name" -> "dword:00000001" or "\"text\"".
  explicit Glimmerbox(const std::map<std::string, std::string>& settings = {},
                      const std::map<std::string, std::string>& extraEnvironment = {},
                      Desktop& desktop = TheDesktop());
  ~Glimmerbox();
  Glimmerbox(const Glimmerbox&) = delete;
  Glimmerbox& operator=(const Glimmerbox&) = delete;

  bool started() const { return process->started(); }
  pid_t pid() const { return process->pid(); }
  const std::filesystem::path& folder() const { return dir.path(); }  // scratch for the test
  std::filesystem::path SettingsFile() const;
  std::string Output() const;  // what the program printed so far

  // Waits for the main window ("Glimmerbox") and the capture window to be
  // mapped; false if the program died or they never came.
  bool WaitForWindows();
  xcb_window_t mainWindow() const { return mainWindow_; }
  xcb_window_t captureWindow() const { return captureWindow_; }

  // Whether the program has `file` open now (its descriptors under /proc):
  // a movie it still writes, or one it has not finished closing.
  bool HasOpen(const std::filesystem::path& file) const;

  // Waits up to `limit` for the program to end; true with its wait status.
  bool WaitForExit(std::chrono::milliseconds limit, int* status = nullptr);
  bool Running() { return process->Running(); }
  bool Signal(int signal) { return process->Signal(signal); }

 private:
  Desktop& desktop;
  testsupport::TempDir dir;
  std::unique_ptr<testsupport::ChildProcess> process;
  xcb_window_t mainWindow_ = 0;
  xcb_window_t captureWindow_ = 0;
};

// Dialog units of the program's dialog font to pixels, measured in this
// process on the test desktop (at the desktop's own scale).
Rect DialogUnitsToPixels(const Rect& du);

}  // namespace e2e
