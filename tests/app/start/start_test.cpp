/*
 * Tests how the program starts: first the pure decisions taken from arguments and environment
 * values, then the built program itself, run as a child process. The decision tests walk tables of
 * inputs and expected results without starting anything. The process tests change this process's
 * own environment through ScopedEnvironment, run the program so that it inherits the change, and
 * compare exit code, output or windows. Order matters there: the environment has to be set before
 * the child starts, and helpers such as a temporary folder or a compositor are created before the
 * scope that names them, so they outlive it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/start_options.h"
#include "support/external_tool.h"
#include "support/xvfb_server.h"

// The null-terminated environment of this process; it is handed to spawned children, so setenv
// calls made earlier reach them.
extern char** environ;

namespace {

using glimmerbox::ChoosePlatform;
using glimmerbox::ParseCommandLine;
using glimmerbox::StartAction;

// Arguments are read from the left and the first deciding one wins: "--help --version" prints
// help, and "movie.avi --help" is a usage error naming movie.avi. A valid --screen option decides
// nothing by itself, so "--screen=portal --version" goes on to print the version.
TEST(CommandLine, FirstArgumentDecides) {
  struct Case {
    std::vector<std::string_view> args;
    StartAction action;
    // Empty when there is no error, but also when the rejected argument is itself empty, so only
    // the action tells those two apart.
    std::string badArgument;
  };
  const Case cases[] = {
      {{}, StartAction::kRun, ""},
      {{"--help"}, StartAction::kPrintHelp, ""},
      {{"-h"}, StartAction::kPrintHelp, ""},
      {{"--version"}, StartAction::kPrintVersion, ""},
      {{"-V"}, StartAction::kPrintVersion, ""},
      {{"--version", "--bogus"}, StartAction::kPrintVersion, ""},
      {{"--help", "--version"}, StartAction::kPrintHelp, ""},
      {{"--bogus"}, StartAction::kUsageError, "--bogus"},
      {{"-v"}, StartAction::kUsageError, "-v"},
      {{"--help=1"}, StartAction::kUsageError, "--help=1"},
      {{"movie.avi"}, StartAction::kUsageError, "movie.avi"},
      {{""}, StartAction::kUsageError, ""},
      {{"-platform", "xcb"}, StartAction::kUsageError, "-platform"},
      {{"movie.avi", "--help"}, StartAction::kUsageError, "movie.avi"},
      {{"--screen=portal", "--version"}, StartAction::kPrintVersion, ""},
      {{"--screen", "x11"}, StartAction::kRun, ""},
      {{"--screen=wayland"}, StartAction::kUsageError, "--screen=wayland"},
      {{"--screen"}, StartAction::kUsageError, "--screen"},
      {{"--screen="}, StartAction::kUsageError, "--screen="},
  };
  for (const Case& c : cases) {
    const auto request = ParseCommandLine(c.args);
    std::string shown;
    // The brackets keep an empty argument visible: {""} is shown as "[]", no arguments as nothing.
    for (auto a : c.args) shown.append("[").append(a).append("]");
    EXPECT_EQ(request.action, c.action) << shown;
    EXPECT_EQ(request.badArgument, c.badArgument) << shown;
  }
}

// The order of precedence is the --screen option, then the forced value, then the session. An
// unknown forced value such as "bogus" is passed over, so a wayland session still gives the
// portal. Either session hint is enough: type "tty" with display "wayland-0" gives the portal,
// while an empty display name counts as none.
TEST(CommandLine, ScreenIsReadThroughThePortalOnWaylandUnlessForced) {
  using glimmerbox::ScreenKind;
  struct Case {
    std::vector<std::string_view> args;
    const char* forced;  // GLIMMERBOX_SCREEN
    const char* sessionType;
    const char* waylandDisplay;
    ScreenKind kind;
  };
  const Case cases[] = {
      {{}, nullptr, nullptr, nullptr, ScreenKind::kX11},
      {{}, nullptr, "x11", "", ScreenKind::kX11},
      {{}, nullptr, "wayland", nullptr, ScreenKind::kPortal},
      {{}, nullptr, "tty", "wayland-0", ScreenKind::kPortal},
      {{}, "x11", "wayland", "wayland-0", ScreenKind::kX11},
      {{}, "portal", "x11", nullptr, ScreenKind::kPortal},
      {{}, "bogus", "wayland", nullptr, ScreenKind::kPortal},
      {{"--screen=x11"}, "portal", "wayland", nullptr, ScreenKind::kX11},
      {{"--screen", "portal"}, "x11", nullptr, nullptr, ScreenKind::kPortal},
  };
  for (const Case& c : cases) {
    const auto request = ParseCommandLine(c.args);
    // Stops the test here, since the screen kind of a request that did not parse as a run would
    // mean nothing.
    ASSERT_EQ(request.action, StartAction::kRun);
    EXPECT_EQ(glimmerbox::ChooseScreen(request.screen, c.forced, c.sessionType, c.waylandDisplay),
              c.kind)
        << (c.forced ? c.forced : "-") << " " << (c.sessionType ? c.sessionType : "-");
  }
}

// An unset and an empty platform both count as no choice, so xcb is forced. Otherwise the user's
// value stands, and an X server is needed only for "xcb" itself or "xcb:" with options: "xcbx"
// merely shares the prefix, and "wayland;xcb" names another platform first.
TEST(CommandLine, QtRunsOnX11UnlessTheUserChoseAnotherPlatform) {
  struct Case {
    const char* qtPlatform;
    bool forceXcb;
    bool needsXServer;
  };
  const Case cases[] = {
      {nullptr, true, true},     {"", true, true},
      {"xcb", false, true},      {"xcb:nograb", false, true},
      {"wayland", false, false}, {"offscreen", false, false},
      {"xcbx", false, false},    {"wayland;xcb", false, false},
  };
  for (const Case& c : cases) {
    const auto choice = ChoosePlatform(c.qtPlatform);
    // A std::string must not be built from a null pointer, so the unset case gets its own text.
    const std::string shown = c.qtPlatform ? c.qtPlatform : "(unset)";
    EXPECT_EQ(choice.forceXcb, c.forceXcb) << shown;
    EXPECT_EQ(choice.needsXServer, c.needsXServer) << shown;
  }
}

// Sets or clears environment variables for one scope, restoring them after.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      // The old value is copied before Apply runs, because the pointer from getenv may stop being
      // valid once the variable changes. A variable that was not set is remembered as nullopt,
      // which differs from one set to an empty string.
      saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
      Apply(name, value);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved) Apply(name, value);
  }

 private:
  // No value means the variable is removed rather than set to empty; restoring uses the same rule,
  // so a variable that was unset before is unset again.
  static void Apply(const std::string& name, const std::optional<std::string>& value) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  std::map<std::string, std::optional<std::string>> saved;
};

// A display number with no X server behind it (no socket, no lock file).
std::string FreeDisplay() {
  // The first number with neither file wins: for 4000 these are /tmp/.X11-unix/X4000 and
  // /tmp/.X4000-lock. Starting this high keeps clear of the low numbers that real servers normally
  // take.
  for (int n = 4000; n < 5000; ++n) {
    const std::string num = std::to_string(n);
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + num) &&
        !std::filesystem::exists("/tmp/.X" + num + "-lock"))
      return ":" + num;
  }
  return ":4999";
}

// The options work without any display: nothing of Qt or X11 is touched.
TEST(Program, OptionsNeedNoDisplay) {
  // The version text also reports how the screen would be read, so the variables that steer this
  // are cleared too; otherwise the exact output would depend on the session running the tests.
  ScopedEnvironment env({{"DISPLAY", std::nullopt},
                         {"WAYLAND_DISPLAY", std::nullopt},
                         {"XDG_SESSION_TYPE", std::nullopt},
                         {"GLIMMERBOX_SCREEN", std::nullopt},
                         {"QT_QPA_PLATFORM", std::nullopt}});
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;  // exact standard output
    std::string errHas;
  };
  const Case cases[] = {
      {{"--version"}, 0, "Glimmerbox Version 2.6\n画面の読み取り: x11\n", ""},
      {{"-V"}, 0, "Glimmerbox Version 2.6\n画面の読み取り: x11\n", ""},
      {{"--screen=portal", "--version"}, 0, "Glimmerbox Version 2.6\n画面の読み取り: portal\n", ""},
      {{"--bogus"}, glimmerbox::kExitUsage, "", "'--bogus'"},
      {{"movie.avi"}, glimmerbox::kExitUsage, "", "'movie.avi'"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{GLIMMERBOX_PROGRAM};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto result = testsupport::RunTool(argv);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.args[0] << "\n" << result.err;
    EXPECT_EQ(result.out, c.out) << c.args[0];
    // An empty errHas is found in any text, so this check bites only for the usage errors; the
    // successful cases are held to an empty error output below.
    EXPECT_NE(result.err.find(c.errHas), std::string::npos) << c.args[0] << "\n" << result.err;
    if (c.exitCode == glimmerbox::kExitUsage) {
      EXPECT_NE(result.err.find("使い方: glimmerbox"), std::string::npos) << result.err;
    } else {
      EXPECT_EQ(result.err, "") << c.args[0];
    }
  }
  for (const char* help : {"--help", "-h"}) {
    const auto result = testsupport::RunTool({GLIMMERBOX_PROGRAM, help});
    EXPECT_EQ(result.exitCode, 0) << help;
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the help begins with the usage line.
    EXPECT_EQ(result.out.rfind("使い方: glimmerbox", 0), 0u) << result.out;
    EXPECT_NE(result.out.find("--version"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "") << help;
  }
}

// Without an X server the program says so and ends, instead of Qt aborting.
TEST(Program, NoXServerEndsWithAMessage) {
  const std::string freeDisplay = FreeDisplay();
  // Covers DISPLAY unset and DISPLAY naming a dead server, with and without a Wayland display.
  // WAYLAND_DISPLAY must not rescue the start, as the program runs on X11 unless told otherwise.
  struct Case {
    std::optional<std::string> display;
    std::optional<std::string> wayland;
    std::optional<std::string> qtPlatform;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt}, {freeDisplay, std::nullopt, std::nullopt},
      {freeDisplay, "wayland-0", std::nullopt},   {std::nullopt, "wayland-0", std::nullopt},
      {freeDisplay, std::nullopt, "xcb"},
  };
  testsupport::TempDir home;
  for (const Case& c : cases) {
    // Lives for one pass of the loop, so the variables are back to their old state before the next
    // case sets its own. The configuration folder is redirected to keep the user's settings out of
    // the test.
    ScopedEnvironment env({{"DISPLAY", c.display},
                           {"WAYLAND_DISPLAY", c.wayland},
                           {"QT_QPA_PLATFORM", c.qtPlatform},
                           {"XDG_CONFIG_HOME", home.path().string()}});
    const auto result = testsupport::RunTool({GLIMMERBOX_PROGRAM});
    const std::string shown = "DISPLAY=" + c.display.value_or("(unset)") +
                              " WAYLAND_DISPLAY=" + c.wayland.value_or("(unset)") +
                              " QT_QPA_PLATFORM=" + c.qtPlatform.value_or("(unset)");
    EXPECT_EQ(result.exitCode, glimmerbox::kExitNoDisplay) << shown << "\n" << result.err;
    EXPECT_NE(result.err.find(
                  "X サーバーに接続できません (DISPLAY=" + c.display.value_or("(未設定)") + ")"),
              std::string::npos)
        << shown << "\n"
        << result.err;
    EXPECT_EQ(result.out, "") << shown;
  }
}

// On a screen of fewer than 16 bits per pixel (8-bit PseudoColor) the toolkit
// cannot paint: the program says so and ends with its own exit code instead
// of dying of a signal.
TEST(Program, ScreenUnder16BitsEndsWithAMessage) {
  testsupport::XvfbServer eightBits(640, 480, 8);
  ASSERT_TRUE(eightBits.ok());
  testsupport::TempDir home;
  ScopedEnvironment env({{"DISPLAY", eightBits.display()},
                         {"WAYLAND_DISPLAY", std::nullopt},
                         {"QT_QPA_PLATFORM", std::nullopt},
                         {"XDG_CONFIG_HOME", home.path().string()}});
  const auto result = testsupport::RunTool({GLIMMERBOX_PROGRAM});
  EXPECT_EQ(result.exitCode, glimmerbox::kExitShallowScreen) << result.err;
  // The message has to name both the depth found and the display, so the server's own display
  // string is part of the expected text.
  EXPECT_NE(result.err.find("画面の色数が16ビット未満 (8 ビット, DISPLAY=" + eightBits.display()),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.out, "");
}

// A private headless Wayland compositor (weston, CPU renderer) with its own
// runtime folder and socket, stopped when the object goes away.
class HeadlessWeston {
 public:
  // Starts weston and blocks until its socket appears, it exits, or the time is up. Failure is not
  // reported by an exception: ready() stays false and the caller decides what to do.
  HeadlessWeston() {
    // Mode 0700, as the XDG rules demand of a runtime folder: access for the owner alone.
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    const std::string log = (runtime / "weston.log").string();
    std::string runtimeVariable = "XDG_RUNTIME_DIR=" + runtime.path().string();
    std::vector<std::string> args{"weston", "--backend=headless-backend.so", "--use-pixman",
                                  "--socket=" + std::string(kSocket), "--idle-time=0"};
    // Holds pointers into the strings of args, so args must stay alive and unchanged until the
    // spawn call. The closing null pointer marks the end of the list.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The private runtime folder goes in first and the inherited entry is left out below, so the
    // child sees exactly one XDG_RUNTIME_DIR. The 16 characters compared are the name together
    // with its equals sign.
    std::vector<char*> env{runtimeVariable.data()};
    for (char** e = environ; *e != nullptr; ++e)
      if (std::string_view(*e).substr(0, 16) != "XDG_RUNTIME_DIR=") env.push_back(*e);
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Must come after the open above: the actions run in order, and this one copies the log's
    // descriptor to standard error.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // Errors come back as the return value, and pid is then not to be relied on, so it is set to
    // -1, the mark for "no child to stop".
    if (posix_spawnp(&pid, "weston", &actions, nullptr, argv.data(), env.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid <= 0) return;
    // Ready once the socket is there; a bound for a slow machine, not an
    // expected time.
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
      int status = 0;
      // This call has already reaped the child, so pid is cleared; otherwise the destructor could
      // signal an unrelated process that got the same number.
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return;
      }
      if (std::filesystem::exists(runtime / kSocket)) {
        ready_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~HeadlessWeston() {
    // Reached with a live pid also when the wait ran out, so a weston that never became ready is
    // stopped too. Waiting for its end here means it is gone before the runtime member is
    // destroyed.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
  }
  // A copy would hold the same pid, and both destructors would signal and wait for it.
  HeadlessWeston(const HeadlessWeston&) = delete;
  HeadlessWeston& operator=(const HeadlessWeston&) = delete;

  bool ready() const { return ready_; }
  std::string runtimeDir() const { return runtime.path().string(); }
  // Serves both as the file name looked for in the runtime folder and as the WAYLAND_DISPLAY value
  // given to the program.
  static constexpr const char* kSocket = "wayland-glimmerbox-test";

 private:
  testsupport::TempDir runtime;
  pid_t pid = -1;
  bool ready_ = false;
};

// A mapped window of process `pid` whose title is exactly `title`.
bool ShowsWindow(pid_t pid, const std::string& title) {
  // --all requires process and title to match together, not just one of them. The title is used as
  // a regular expression, anchored at both ends, so it must not hold characters special there.
  const auto found = testsupport::RunTool({"xdotool", "search", "--onlyvisible", "--all", "--pid",
                                           std::to_string(pid), "--name", "^" + title + "$"});
  return found.exitCode == 0 && !found.out.empty();
}

// Started in a Wayland session with a live Wayland compositor, the program
// still opens its main window and its capture window on the X server: Qt
// would take the compositor if the program left the choice to it.
TEST(Program, WaylandSessionUsesTheXServer) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') GTEST_SKIP() << "needs the test run's X display";
  HeadlessWeston weston;
  if (!weston.ready())
    GTEST_SKIP() << "weston (headless backend) could not start; install the weston package";
  testsupport::TempDir home;
  // Set only after weston is up, and undone before weston stops. DISPLAY is not in the list, so
  // the program gets the test run's own X server.
  ScopedEnvironment env({{"WAYLAND_DISPLAY", HeadlessWeston::kSocket},
                         {"XDG_RUNTIME_DIR", weston.runtimeDir()},
                         {"XDG_SESSION_TYPE", "wayland"},
                         {"QT_QPA_PLATFORM", std::nullopt},
                         {"XDG_CONFIG_HOME", home.path().string()},
                         {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});
  // A writable array, because argv takes pointers to non-const characters.
  char program[] = GLIMMERBOX_PROGRAM;
  char* argv[] = {program, nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv, environ), 0);

  // The windows show once Qt is up; a sanitizer build on a busy machine may
  // take long, so wait while the program runs, up to a generous bound.
  bool mainSeen = false;
  bool captureSeen = false;
  int status = 0;
  bool exited = false;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(90)) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      break;
    }
    // Once seen, a window stays counted and is not searched for again, so the two need not be
    // visible at the same moment.
    mainSeen = mainSeen || ShowsWindow(pid, "Glimmerbox");
    captureSeen = captureSeen || ShowsWindow(pid, "Display Capture Window");
    if (mainSeen && captureSeen) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // A child that ended by itself was already reaped in the loop, so its pid must not be signalled
  // or waited for again.
  if (!exited) {
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
  }
  EXPECT_FALSE(exited) << "the program ended on its own, status " << status;
  EXPECT_TRUE(mainSeen) << "no main window on the X server";
  EXPECT_TRUE(captureSeen) << "no capture window on the X server";
}

}  // namespace
