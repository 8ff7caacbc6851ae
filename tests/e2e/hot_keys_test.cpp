// Global hot keys of the real program against another client of the X server
// that grabbed one of its combinations first: the program says so at once, in
// a box, and the key stays with that client while the program's other keys
// work.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <thread>

#include "app/settings_table.h"
#include "e2e/glimmerbox_program.h"
#include "e2e/main_window_map.h"
#include "platform/hotkeys/x11_hot_keys.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Waits for `done` while this process's Qt events (the other client's
// connection) are handled.
bool WaitHandlingEvents(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(GlobalHotKeys, AKeyAnotherClientGrabbedFirstIsToldAndStaysWithIt) {
  Desktop& desktop = TheDesktop();
  std::unique_ptr<platform::hotkeys::X11HotKeys> other =
      platform::hotkeys::X11HotKeys::Open(desktop.display().c_str());
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(other->SetKeys({"Ctrl+Shift+F10"}),
            std::vector<platform::hotkeys::HotKeyState>{platform::hotkeys::HotKeyState::kActive});
  int otherPresses = 0;
  other->OnPressed([&](int) { ++otherPresses; });

  testsupport::TempDir movies;
  std::map<std::string, std::string> settings = RecordingSettings(movies.path(), false);
  namespace s = glimmerbox::setting;
  settings[std::string(s::kCheckGlobalHotKeys.name)] = Dword(1);
  settings[std::string(s::kHotKeyStartStop.name)] = Quoted("Ctrl+Shift+F9");
  settings[std::string(s::kHotKeyPauseResume.name)] = Quoted("Ctrl+Shift+F10");
  settings[std::string(s::kHotKeyStill.name)] = Quoted("Ctrl+Shift+F11");
  Glimmerbox app(settings);
  ASSERT_TRUE(app.WaitForWindows()) << app.Output();

  // The box over the main window, as soon as the program is up (it has the
  // main window's title too: the one that belongs to another window).
  xcb_window_t box = 0;
  ASSERT_TRUE(WaitUntil([&] {
    for (xcb_window_t w : desktop.FindWindows("", "Glimmerbox")) {
      if (desktop.IsViewable(w) && !desktop.Property32(w, "WM_TRANSIENT_FOR").empty()) box = w;
    }
    return box != 0;
  })) << "no message box about the taken key";
  desktop.Xdotool({"windowactivate", "--sync", std::to_string(box)});
  desktop.Key("Return");
  ASSERT_TRUE(WaitUntil([&] { return !desktop.IsViewable(box); }));

  // The program's other keys work; the taken one reaches the client holding it.
  ASSERT_TRUE(desktop.Key("ctrl+shift+F9"));
  fs::path movie;
  ASSERT_TRUE(WaitUntil([&] {
    movie = FirstMovie(movies.path());
    return !movie.empty() && fs::file_size(movie) > 8192;
  })) << "the start key did not start\n"
      << app.Output();
  ASSERT_TRUE(desktop.Key("ctrl+shift+F10"));
  EXPECT_TRUE(WaitHandlingEvents([&] { return otherPresses == 1; }))
      << "the other client did not get its key";
  const auto before = fs::file_size(movie);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_GT(fs::file_size(movie), before) << "the taken key paused the movie";
  ASSERT_TRUE(desktop.Key("ctrl+shift+F9"));
  EXPECT_TRUE(WaitUntil([&] { return !app.HasOpen(movie); })) << "the stop key did not stop";
}

}  // namespace
}  // namespace e2e
