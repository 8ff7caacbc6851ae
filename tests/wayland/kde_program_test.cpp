// The real program on headless KDE Plasma (kwin_wayland's virtual backend,
// its XWayland and xdg-desktop-portal-kde), used as a user uses it: a grant
// given before (kde_grant.py), the name typed into the name box and ▶ clicked
// through XTest on XWayland. This kwin's monitor stream never carries a
// picture, so the program must tell so in a message box, keep running and
// write no movie, black or otherwise. Runs inside the session that
// scripts/with-wayland-session.sh kde starts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/movie_bar.h"
#include "e2e/glimmerbox_program.h"
#include "e2e/main_window_map.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;
using glimmerbox::MovieBar;
using testsupport::Desktop;

std::string SessionValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The session's bus and kwin's XWayland, for the programs started here.
std::map<std::string, std::string> KdeEnvironment() {
  return {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + SessionValue("XDG_RUNTIME_DIR") + "/bus"},
          {"DISPLAY", SessionValue("KDE_SESSION_DISPLAY")}};
}

// A restore token the KDE portal takes without its dialog.
std::string Grant() {
  testsupport::ChildProcess child({SYSTEM_PYTHON, std::string(WAYLAND_TESTS) + "/kde_grant.py"},
                                  KdeEnvironment(), testsupport::ChildOutput::Pipe());
  std::string token;
  child.ReadLine(&token);
  int status = 0;
  child.WaitForExit(std::chrono::milliseconds(20000), &status);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? token : "";
}

// kwin's XWayland, attached to for the whole test program (and left as it is).
Desktop& KdeDesktop() {
  static Desktop* desktop = [] {
    testsupport::DesktopOptions options;
    options.display = SessionValue("KDE_SESSION_DISPLAY");
    return new Desktop(options);
  }();
  return *desktop;
}

TEST(KdeProgram, AStreamWithoutPicturesIsToldAndNoMovieIsWritten) {
  Desktop& desktop = KdeDesktop();
  ASSERT_TRUE(desktop.ok()) << "no XWayland at " << SessionValue("KDE_SESSION_DISPLAY");
  const std::string token = Grant();
  ASSERT_FALSE(token.empty());
  testsupport::TempDir movies;
  e2e::Glimmerbox app({{"CheckSeqMovieFile", e2e::Dword(0)},
                       {"MovieFrameRate", e2e::Dword(10)},
                       {"CheckSoundCapture", e2e::Dword(0)},
                       {"CheckPreview", e2e::Dword(0)},
                       {"ScreenCastRestoreToken", e2e::Quoted(token)}},
                      KdeEnvironment(), desktop);
  ASSERT_TRUE(app.WaitForWindows()) << app.Output();
  // The main window in the right half of the 1280x720 screen, clear of the capture window.
  const xcb_window_t mainWindow = app.mainWindow();
  desktop.Xdotool({"windowmove", std::to_string(mainWindow), "660", "30"});
  ASSERT_TRUE(e2e::WaitUntil([&] { return desktop.RootGeometry(mainWindow).x == 660; }))
      << e2e::ToString(desktop.RootGeometry(mainWindow));

  const fs::path movie = movies.path() / "kde.avi";
  const e2e::MainWindowMap map(desktop, app.mainWindow());
  ASSERT_TRUE(e2e::ClickOn(desktop, map.MovieNameBox()));
  desktop.Xdotool({"key", "--clearmodifiers", "ctrl+a", "BackSpace"});
  desktop.Xdotool({"type", "--delay", "5", movie.string()});
  ASSERT_TRUE(e2e::ClickOn(desktop, map.MovieButton(MovieBar::kStartCommand)));
  const auto clicked = std::chrono::steady_clock::now();

  // The program's message box: a new window of its own titled "Glimmerbox".
  xcb_window_t box = 0;
  ASSERT_TRUE(e2e::WaitUntil(
      [&] {
        for (xcb_window_t w : desktop.FindWindows("", "Glimmerbox")) {
          if (w != app.mainWindow() && desktop.IsViewable(w)) box = w;
        }
        return box != 0;
      },
      std::chrono::seconds(20)))
      << "no message box; the program said:\n"
      << app.Output();
  EXPECT_LT(std::chrono::steady_clock::now() - clicked, std::chrono::seconds(12));
  EXPECT_NE(app.Output().find("no picture in 3000 ms"), std::string::npos) << app.Output();
  EXPECT_TRUE(app.Running());
  EXPECT_FALSE(fs::exists(movie)) << "a movie without a picture was written";
  EXPECT_TRUE(fs::is_empty(movies.path()));

  ASSERT_TRUE(app.Signal(SIGTERM));
  ASSERT_TRUE(app.WaitForExit(std::chrono::milliseconds(10000)));
  EXPECT_FALSE(fs::exists(movie));
}

}  // namespace
