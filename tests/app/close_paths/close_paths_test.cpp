// The real program ended in the ways a desktop ends it, judged by what it
// leaves behind: its exit, its movie (decoded by ffmpeg) and its settings
// file. Runs on a private X server with openbox, driven by real input.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QAction>
#include <QApplication>
#include <QToolButton>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/main_dialog.h"
#include "app/movie_bar.h"
#include "app/settings_store.h"
#include "platform/ui/tool_bar.h"
#include "support/external_tool.h"
#include "x_test_display.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::RunTool;

// Where the movie bar's start button lies in the main window, in pixels from
// the window's top left: the program's own layout, made here off screen with
// the same code and fonts.
QPoint startButtonOffset;

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs xdotool on `display`.
testsupport::ToolResult XdoTool(const std::string& display, std::vector<std::string> args) {
  args.insert(args.begin(), {"env", "DISPLAY=" + display, "xdotool"});
  return RunTool(args);
}

// glimmerbox on `display`, with its settings under `configHome`. Killed at
// the end if it is still there.
class ProgramRun {
 public:
  ProgramRun(const std::string& display, const fs::path& configHome) : display_(display) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      if (entry.rfind("XDG_CONFIG_HOME=", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 &&
          entry.rfind("QT_QPA_PLATFORM=", 0) != 0) {
        env.push_back(entry);
      }
    }
    env.push_back("XDG_CONFIG_HOME=" + configHome.string());
    env.push_back("DISPLAY=" + display);
    // The session bus library keeps a buffer to the end of the process.
    env.push_back("LSAN_OPTIONS=suppressions=" GLIMMERBOX_LSAN_SUPPRESSIONS);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(GLIMMERBOX_PROGRAM), nullptr};
    if (posix_spawn(&pid_, GLIMMERBOX_PROGRAM, nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
  }
  ~ProgramRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }

  // The main window once it is on the screen; 0 when it does not come.
  xcb_window_t WaitForMainWindow() {
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until) {
      const auto found = XdoTool(display_, {"search", "--onlyvisible", "--pid",
                                            std::to_string(pid_), "--name", "Glimmerbox"});
      std::istringstream ids(found.out);
      std::string id;
      while (ids >> id) {
        if (XdoTool(display_, {"getwindowname", id}).out == "Glimmerbox\n") {
          return static_cast<xcb_window_t>(std::stoul(id));
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
  }

  // Waits for the end; false when it has not come within `limit`.
  bool WaitForExit(Clock::duration limit, int* status) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
      if (waitpid(pid_, status, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  std::string display_;
  pid_t pid_ = -1;
};

// A settings folder whose file makes every start take a generated name in
// `movies`, at ten frames a second.
struct Settings {
  testsupport::TempDir config;
  fs::path file = config / "Quillfen" / "Glimmerbox.reg";
  fs::path movies = config / "movies";
  Settings() {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "REGEDIT4\n\n"
                           "[HKEY_LOCAL_MACHINE\\Software\\Quillfen\\Glimmerbox]\n"
                           "\"CheckSeqMovieFile\"=dword:00000001\n"
                           "\"SeqMovieFileDir\"=\""
                        << movies.string()
                        << "\"\n"
                           "\"MovieFrameRate\"=dword:0000000a\n";
  }
  fs::path Movie() const { return movies / "000000.avi"; }
};

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  auto* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name),
      nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  free(reply);
  return atom;
}

// The window manager's close: asked for on the root window as a pager or
// task bar asks, the window manager then sends WM_DELETE_WINDOW.
void AskWindowManagerToClose(capturetest::TestDisplay& display, xcb_window_t window) {
  xcb_client_message_event_t message = {};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = Atom(display.connection(), "_NET_CLOSE_WINDOW");
  message.data.data32[0] = XCB_CURRENT_TIME;
  message.data.data32[1] = 2;  // from a pager: a direct request of the user
  xcb_send_event(display.connection(), 0, display.root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(display.connection());
}

// Starts a movie with a click on the start button, as the user does, and
// waits until its file has grown for a while.
void StartRecording(capturetest::TestDisplay& display, xcb_window_t window,
                    const Settings& settings) {
  // The window's place from the X server: a window manager's frame lies around it.
  auto* origin = xcb_translate_coordinates_reply(
      display.connection(),
      xcb_translate_coordinates(display.connection(), window, display.root(), 0, 0), nullptr);
  ASSERT_NE(origin, nullptr);
  const int x = origin->dst_x, y = origin->dst_y;
  free(origin);
  ASSERT_EQ(XdoTool(display.name(), {"mousemove", std::to_string(x + startButtonOffset.x()),
                                     std::to_string(y + startButtonOffset.y()), "click", "1"})
                .exitCode,
            0);
  const auto until = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < until && !fs::exists(settings.Movie())) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fs::exists(settings.Movie()))
      << "the start button did not start a movie; clicked at " << x + startButtonOffset.x() << ","
      << y + startButtonOffset.y() << "; movies folder exists: " << fs::exists(settings.movies);
  // About a second of frames, on a machine that may be slow.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
}

// Every frame the movie's header counts decodes, with no error on the way.
void ExpectCompleteMovie(const fs::path& movie) {
  const std::string declared = testsupport::ProbeStream(movie, 0, "nb_frames");
  const std::string decoded = testsupport::ProbeStream(movie, 0, "nb_read_frames", true);
  EXPECT_EQ(declared, decoded);
  EXPECT_GE(std::atoi(decoded.c_str()), 5);
  const auto decode = RunTool({"ffmpeg", "-v", "error", "-nostdin", "-i", movie.string(), "-map",
                               "0:v", "-f", "null", "-"});
  EXPECT_EQ(decode.exitCode, 0);
  EXPECT_EQ(decode.err, "");
}

class ClosePaths : public testing::Test {
 protected:
  static void SetUpTestSuite() { shared = new capturetest::TestDisplay(24, true); }
  static void TearDownTestSuite() {
    delete shared;
    shared = nullptr;
  }
  static capturetest::TestDisplay* shared;
};
capturetest::TestDisplay* ClosePaths::shared = nullptr;

TEST_F(ClosePaths, SignalsCloseTheProgramAsItsCloseBoxDoes) {
  ASSERT_TRUE(shared->ok());
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    Settings settings;
    ProgramRun program(shared->name(), settings.config.path());
    ASSERT_GT(program.pid(), 0);
    ASSERT_NE(program.WaitForMainWindow(), 0u);
    ASSERT_EQ(kill(program.pid(), signal), 0);
    int status = 0;
    // Generous: the bound is there to catch a program that never ends.
    ASSERT_TRUE(program.WaitForExit(std::chrono::seconds(30), &status));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Every value is written at close, not only those the file held.
    const std::string saved = ReadText(settings.file);
    EXPECT_NE(saved.find("\"MovieFrameRate\"=dword:0000000a"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"CheckCursorCap\"=dword:00000000"), std::string::npos) << saved;
  }
}

TEST_F(ClosePaths, ClosedWhileRecordingTheMovieIsCompleteAndTheSettingsSaved) {
  ASSERT_TRUE(shared->ok());
  enum class Way { kWindowManagerClose, kAltF4, kTerminate, kWindowDestroyed, kServerGone };
  struct Case {
    const char* name;
    Way way;
    bool settingsSaved;  // the generated name's counter, advanced by the start
    int exitCode;
  };
  const Case cases[] = {
      {"window manager's close", Way::kWindowManagerClose, true, 0},
      {"Alt+F4", Way::kAltF4, true, 0},
      {"SIGTERM", Way::kTerminate, true, 0},
      {"main window destroyed", Way::kWindowDestroyed, true, 0},
      // The toolkit ends the process at once; only the movie can still be saved.
      {"X server gone", Way::kServerGone, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server that goes away is one of its own.
    std::unique_ptr<capturetest::TestDisplay> ownDisplay;
    capturetest::TestDisplay* display = shared;
    if (c.way == Way::kServerGone) {
      ownDisplay = std::make_unique<capturetest::TestDisplay>(24, true);
      display = ownDisplay.get();
      ASSERT_TRUE(display->ok());
    }
    Settings settings;
    ProgramRun program(display->name(), settings.config.path());
    ASSERT_GT(program.pid(), 0);
    const xcb_window_t window = program.WaitForMainWindow();
    ASSERT_NE(window, 0u);
    StartRecording(*display, window, settings);
    if (HasFatalFailure()) return;

    switch (c.way) {
      case Way::kWindowManagerClose:
        AskWindowManagerToClose(*display, window);
        break;
      case Way::kAltF4:
        XdoTool(display->name(), {"windowactivate", "--sync", std::to_string(window)});
        XdoTool(display->name(), {"key", "--clearmodifiers", "alt+F4"});
        break;
      case Way::kTerminate:
        kill(program.pid(), SIGTERM);
        break;
      case Way::kWindowDestroyed:
        xcb_destroy_window(display->connection(), window);
        xcb_flush(display->connection());
        break;
      case Way::kServerGone:
        ownDisplay.reset();
        break;
    }
    int status = 0;
    // Far above what ending takes (well under a second here); the bound
    // catches a program that hangs instead of ending.
    ASSERT_TRUE(program.WaitForExit(std::chrono::seconds(20), &status)) << "still running";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
    ExpectCompleteMovie(settings.Movie());
    const std::string saved = ReadText(settings.file);
    EXPECT_EQ(saved.find("\"SeqMovieFileCount\"=dword:00000001") != std::string::npos,
              c.settingsSaved)
        << saved;
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  // The program's layout, made off screen: only the start button's place is needed.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  {
    QApplication app(argc, argv);
    testsupport::TempDir settingsDir;
    glimmerbox::Settings().SetFile(settingsDir / "Glimmerbox.reg");
    glimmerbox::MainDialog dialog;
    glimmerbox::SetTheMainDialog(&dialog);
    dialog.CreateModeless();
    platform::ui::ToolBar* toolbar = dialog.movieBar().movieToolbar();
    QWidget* start = toolbar->widgetForAction(toolbar->Action(glimmerbox::MovieBar::kStartCommand));
    startButtonOffset = start->mapTo(&dialog, start->rect().center());
    dialog.Command(platform::ui::kIdCancel);
  }
  return RUN_ALL_TESTS();
}
