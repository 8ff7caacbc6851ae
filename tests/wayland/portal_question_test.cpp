// The real program while the desktop's screen-sharing question is open: the
// fake portal (fake_portal.py) holds its answer to Start as a dialog nobody
// has answered yet, and the program is driven as a user drives it (clicks and
// keys through XTest, the window manager's close, SIGTERM) on a private X
// server with openbox. Runs inside the session that
// scripts/with-wayland-session.sh starts (its bus and PipeWire).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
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
using glimmerbox::MovieBar;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testsupport::ChildOutput;
using testsupport::ChildProcess;

std::string RuntimeDir() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  return dir != nullptr ? dir : "";
}

// The session's bus (this test process itself is kept off every bus).
std::map<std::string, std::string> SessionEnvironment() {
  return {{"XDG_RUNTIME_DIR", RuntimeDir()},
          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + RuntimeDir() + "/bus"}};
}

std::vector<std::string> LinesOf(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The calls the fake portal recorded that hold `text`.
int CallsWith(const fs::path& calls, const std::string& text) {
  int count = 0;
  for (const std::string& line : LinesOf(calls)) count += line.find(text) != std::string::npos;
  return count;
}

// The test picture as a PipeWire node, and the fake portal offering it with
// its answer to Start held back until Release.
class HeldPortal {
 public:
  explicit HeldPortal(const fs::path& folder) : calls_(folder / "calls.json") {
    node = std::make_unique<ChildProcess>(
        std::vector<std::string>{TEST_IMAGE_SOURCE_PROGRAM, "--width", "640", "--height", "480"},
        SessionEnvironment(), ChildOutput::Pipe());
    std::string line;
    if (!node->ReadLine(&line) || line.rfind("node=", 0) != 0) return;
    portal = std::make_unique<ChildProcess>(
        std::vector<std::string>{SYSTEM_PYTHON, FAKE_PORTAL, "--node", line.substr(5), "--size",
                                 "640,480", "--calls", calls_.string(), "--hold", "Start"},
        SessionEnvironment(), ChildOutput::Pipe());
    ready_ = portal->ReadLine(&line) && line == "ready";
  }
  ~HeldPortal() {
    if (portal) portal->Stop(seconds(5));
    if (node) node->Stop(seconds(5));
  }
  bool ready() const { return ready_; }
  const fs::path& calls() const { return calls_; }
  // The user answers the question: shared.
  bool Release() { return portal->Signal(SIGUSR1); }

 private:
  fs::path calls_;
  std::unique_ptr<ChildProcess> node;
  std::unique_ptr<ChildProcess> portal;
  bool ready_ = false;
};

// glimmerbox reading the screen through the session's portal, recording at
// ten frames a second into a folder of its own with generated names.
struct PortalProgram {
  explicit PortalProgram(Desktop& desktop)
      : program({{"CheckSeqMovieFile", e2e::Dword(1)},
                 {"SeqMovieFileDir", e2e::Quoted(movies.path().string())},
                 {"MovieFrameRate", e2e::Dword(10)},
                 {"CheckSoundCapture", e2e::Dword(0)}},
                Environment(), desktop) {}
  static std::map<std::string, std::string> Environment() {
    auto environment = SessionEnvironment();
    environment["GLIMMERBOX_SCREEN"] = "portal";
    return environment;
  }
  fs::path Movie() const { return movies / "000000.avi"; }

  testsupport::TempDir movies;
  Glimmerbox program;
};

void ClickMovieButton(Desktop& desktop, Glimmerbox& program, int command) {
  const e2e::Rect button = e2e::MainWindowMap(desktop, program.mainWindow()).MovieButton(command);
  ASSERT_TRUE(e2e::ClickOn(desktop, button));
}

// ▶ clicked, and the program waits for the desktop's answer to Start.
void StartAndWaitForTheQuestion(Desktop& desktop, PortalProgram& run, const HeldPortal& portal) {
  ASSERT_TRUE(run.program.WaitForWindows()) << run.program.Output();
  e2e::MoveMainWindowAside(desktop, run.program);
  ClickMovieButton(desktop, run.program, MovieBar::kStartCommand);
  ASSERT_TRUE(
      e2e::WaitUntil([&] { return CallsWith(portal.calls(), "\"Start\"") == 1; }, seconds(30)))
      << "the program did not ask; it said:\n"
      << run.program.Output();
}

TEST(PortalQuestion, ClosedWhileTheDesktopAsksTheProgramEndsAndTheQuestionGoes) {
  Desktop& desktop = e2e::TheDesktop();
  enum class Way { kWindowManagerClose, kAltF4, kTerminate };
  const struct {
    const char* name;
    Way way;
  } cases[] = {{"window manager's close", Way::kWindowManagerClose},
               {"Alt+F4", Way::kAltF4},
               {"SIGTERM", Way::kTerminate}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir folder;
    HeldPortal portal(folder.path());
    ASSERT_TRUE(portal.ready());
    PortalProgram run(desktop);
    StartAndWaitForTheQuestion(desktop, run, portal);
    if (HasFatalFailure()) return;
    const xcb_window_t window = run.program.mainWindow();
    switch (c.way) {
      case Way::kWindowManagerClose:
        e2e::AskWindowManagerToClose(desktop, window);
        break;
      case Way::kAltF4:
        desktop.Xdotool({"windowactivate", "--sync", std::to_string(window)});
        desktop.Xdotool({"key", "--clearmodifiers", "alt+F4"});
        break;
      case Way::kTerminate:
        ASSERT_TRUE(run.program.Signal(SIGTERM));
        break;
    }
    int status = 0;
    ASSERT_TRUE(run.program.WaitForExit(milliseconds(2000), &status))
        << "still running 2 s after the close; it said:\n"
        << run.program.Output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run.program.Output();
    // The desktop was told to take its question away.
    EXPECT_TRUE(e2e::WaitUntil([&] { return CallsWith(portal.calls(), "Request.Close") == 1; },
                               seconds(2)));
    EXPECT_FALSE(fs::exists(run.Movie()));
  }
}

TEST(PortalQuestion, ClicksMadeWhileTheDesktopAsksAreDroppedNotReplayed) {
  Desktop& desktop = e2e::TheDesktop();
  testsupport::TempDir folder;
  HeldPortal portal(folder.path());
  ASSERT_TRUE(portal.ready());
  PortalProgram run(desktop);
  StartAndWaitForTheQuestion(desktop, run, portal);
  if (HasFatalFailure()) return;
  // The user clicks ■ (twice) and presses Esc while the question is open, then
  // answers it.
  ClickMovieButton(desktop, run.program, MovieBar::kStopCommand);
  ClickMovieButton(desktop, run.program, MovieBar::kStopCommand);
  desktop.Xdotool({"windowactivate", "--sync", std::to_string(run.program.mainWindow())});
  desktop.Xdotool({"key", "--clearmodifiers", "Escape"});
  ASSERT_TRUE(portal.Release());
  const fs::path movie = run.Movie();
  ASSERT_TRUE(e2e::WaitUntil([&] { return fs::exists(movie); }, seconds(30)))
      << run.program.Output();
  // The movie goes on until the user stops it after the question.
  ASSERT_TRUE(e2e::WaitUntil(
      [&] {
        return std::atoi(testsupport::ProbeStream(movie, 0, "nb_read_frames", true).c_str()) >= 15;
      },
      seconds(30)))
      << "the movie stopped early; it said:\n"
      << run.program.Output();
  EXPECT_TRUE(run.program.Running());
  EXPECT_TRUE(run.program.HasOpen(movie));
  ClickMovieButton(desktop, run.program, MovieBar::kStopCommand);
  EXPECT_TRUE(e2e::WaitUntil([&] { return !run.program.HasOpen(movie); }, seconds(10)));
  EXPECT_TRUE(run.program.Running()) << "Esc during the question closed the program";
}

}  // namespace
