// The real program ended in the ways a desktop ends it, judged by what it
// leaves behind: its exit, its movie (decoded by ffmpeg) and its settings
// file. Runs on a private X server with openbox, driven by real input.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/movie_bar.h"
#include "e2e/glimmerbox_program.h"
#include "e2e/main_window_map.h"
#include "support/external_tool.h"
#include "support/small_disk.h"

namespace {

namespace fs = std::filesystem;
using e2e::Desktop;
using e2e::Glimmerbox;
using testsupport::RunTool;

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// glimmerbox on `desktop`, with a settings file that makes every start take a
// generated name in a folder of its own, at ten frames a second.
struct ProgramRun {
  explicit ProgramRun(Desktop& desktop)
      : program(
            {
                {"CheckSeqMovieFile", e2e::Dword(1)},
                {"SeqMovieFileDir", e2e::Quoted(movies.path().string())},
                {"MovieFrameRate", e2e::Dword(10)},
            },
            {}, desktop) {}
  fs::path Movie(const char* name = "000000.avi") const { return movies / name; }

  testsupport::TempDir movies;  // made before the program that is told of it
  Glimmerbox program;
};

// Starts a movie with a click on the start button, as the user does, and
// waits until it holds a few frames.
void StartRecording(Desktop& desktop, Glimmerbox& program, const fs::path& movie) {
  // Where the window manager puts the two windows, the capture window (always
  // on top) may lie over the button: then only its hole lets the click through.
  e2e::MoveMainWindowAside(desktop, program);
  // A modifier still held from the case before (Alt+F4) would make the click
  // the window manager's own.
  constexpr uint16_t kPressed = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 |
                                XCB_MOD_MASK_4 | XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 |
                                XCB_BUTTON_MASK_3;
  ASSERT_TRUE(e2e::WaitUntil([&] { return (desktop.HeldKeysAndButtons() & kPressed) == 0; }))
      << "still held: 0x" << std::hex << desktop.HeldKeysAndButtons();
  const e2e::Rect start = e2e::MainWindowMap(desktop, program.mainWindow())
                              .MovieButton(glimmerbox::MovieBar::kStartCommand);
  ASSERT_TRUE(e2e::ClickOn(desktop, start));
  const bool started = e2e::WaitUntil([&] { return fs::exists(movie); }, std::chrono::seconds(30));
  ASSERT_TRUE(started) << "the start button did not start a movie; clicked " << e2e::ToString(start)
                       << "; the main window's frame " << desktop.TopLevelOf(program.mainWindow())
                       << " is at " << e2e::ToString(desktop.RootGeometry(program.mainWindow()))
                       << ", the capture window at "
                       << e2e::ToString(desktop.RootGeometry(program.captureWindow()))
                       << ", under the pointer is " << desktop.WindowUnderPointer()
                       << ", keys and buttons held 0x" << std::hex << desktop.HeldKeysAndButtons();
  // The movie's headers and index are brought up to date every second, so
  // its frames can be counted while it grows, however slowly a loaded
  // machine records them.
  EXPECT_TRUE(e2e::WaitUntil(
      [&] {
        return std::atoi(testsupport::ProbeStream(movie, 0, "nb_read_frames", true).c_str()) >= 5;
      },
      std::chrono::seconds(60)))
      << "the movie did not reach five frames; the program said:\n"
      << program.Output();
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

TEST(ClosePaths, SignalsCloseTheProgramAsItsCloseBoxDoes) {
  Desktop& desktop = e2e::TheDesktop();
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    ProgramRun run(desktop);
    Glimmerbox& program = run.program;
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.WaitForWindows()) << program.Output();
    ASSERT_TRUE(program.Signal(signal));
    int status = 0;
    // Generous: the bound is there to catch a program that never ends.
    ASSERT_TRUE(program.WaitForExit(std::chrono::seconds(30), &status));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Every value is written at close, not only those the file held.
    const std::string saved = ReadText(program.SettingsFile());
    EXPECT_NE(saved.find("\"MovieFrameRate\"=dword:0000000a"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"CheckCursorCap\"=dword:00000000"), std::string::npos) << saved;
  }
}

// The program's viewable windows other than its main and capture windows: a
// box or dialog it opened.
std::vector<xcb_window_t> OtherWindows(Desktop& desktop, Glimmerbox& program) {
  std::vector<xcb_window_t> found;
  for (xcb_window_t w : desktop.FindWindows("", "")) {
    if (w == program.mainWindow() || w == program.captureWindow() || !desktop.IsViewable(w))
      continue;
    const std::vector<uint32_t> pid = desktop.Property32(w, "_NET_WM_PID");
    if (!pid.empty() && static_cast<pid_t>(pid[0]) == program.pid()) found.push_back(w);
  }
  return found;
}

xcb_window_t WaitForBox(Desktop& desktop, Glimmerbox& program) {
  xcb_window_t box = 0;
  e2e::WaitUntil([&] {
    const std::vector<xcb_window_t> others = OtherWindows(desktop, program);
    if (!others.empty()) box = others[0];
    return box != 0;
  });
  return box;
}

// A signal ends the program within two seconds whatever box or dialog is open,
// also a box the window system does not show: the movie is finished and every
// setting that passes its check is saved, one that fails keeps the value it
// had at the start. Before, a validation box at close waited for an answer
// however often the program was told to end.
TEST(ClosePaths, SignalsEndTheProgramWithinTwoSecondsWhateverBoxIsOpen) {
  enum class Box { kNone, kValidation, kUnmappedValidation, kCompressorDialog, kSaveAsDialog };
  struct Case {
    const char* name;
    Box box;
    int signal;
    bool recording;
  };
  const Case cases[] = {
      // The close the signal starts fails the check: no box may wait for an answer.
      {"no box yet", Box::kNone, SIGTERM, true},
      {"validation box at close", Box::kValidation, SIGTERM, true},
      {"validation box that is not shown", Box::kUnmappedValidation, SIGTERM, true},
      {"compressor dialog", Box::kCompressorDialog, SIGINT, false},
      {"Save As dialog", Box::kSaveAsDialog, SIGHUP, false},
  };
  Desktop& desktop = e2e::TheDesktop();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir movies;
    Glimmerbox program(
        {
            // Generated names when recording; the Save As button needs them off.
            {"CheckSeqMovieFile", e2e::Dword(c.recording ? 1 : 0)},
            {"SeqMovieFileDir", e2e::Quoted(movies.path().string())},
            // Fails the movie page's check at close (1 to 60); recorded at 60.
            {"MovieFrameRate", e2e::Dword(100)},
        },
        {}, desktop);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.WaitForWindows()) << program.Output();
    const fs::path movie = movies / "000000.avi";
    if (c.recording) {
      StartRecording(desktop, program, movie);
      if (HasFatalFailure()) return;
    } else {
      e2e::MoveMainWindowAside(desktop, program);
    }
    const e2e::MainWindowMap map(desktop, program.mainWindow());
    switch (c.box) {
      case Box::kNone:
        break;
      case Box::kValidation:
      case Box::kUnmappedValidation:
        e2e::AskWindowManagerToClose(desktop, program.mainWindow());
        break;
      case Box::kCompressorDialog:
        ASSERT_TRUE(e2e::ClickOn(desktop, map.Tab(1)));
        desktop.Sync();
        // The movie page's compressor button, at (105, 115) of the page.
        ASSERT_TRUE(e2e::ClickOn(desktop, map.FromPageUnits(10, 20, e2e::Rect{105, 115, 30, 15})));
        break;
      case Box::kSaveAsDialog:
        // The movie bar's file button, left of its name box (the bar is at (10, 160)).
        ASSERT_TRUE(e2e::ClickOn(desktop, map.FromPageUnits(10, 160, e2e::Rect{0, 0, 15, 12})));
        break;
    }
    const xcb_window_t box = c.box == Box::kNone ? 0 : WaitForBox(desktop, program);
    ASSERT_TRUE(c.box == Box::kNone || box != 0) << "no box or dialog opened; the program said:\n"
                                                 << program.Output();
    if (c.box == Box::kUnmappedValidation) {
      xcb_unmap_window(desktop.connection(), box);
      xcb_flush(desktop.connection());
      ASSERT_TRUE(e2e::WaitUntil([&] { return !desktop.IsViewable(box); }));
    }

    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_TRUE(program.Signal(c.signal));
    int status = 0;
    ASSERT_TRUE(program.WaitForExit(std::chrono::seconds(20), &status))
        << "still running 20 s after the signal";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - signalled)
                          .count();
    std::printf("%s, %s: ended %lld ms after the signal\n", c.name, strsignal(c.signal),
                static_cast<long long>(took));
    EXPECT_LE(took, 2000);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << program.Output();
    if (c.recording) ExpectCompleteMovie(movie);
    const std::string saved = ReadText(program.SettingsFile());
    EXPECT_NE(saved.find("\"MovieFrameRate\"=dword:00000064"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"JpegQuality\"=dword:0000004b"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"CheckCursorCap\"=dword:00000000"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("\"SeqMovieFileCount\"=dword:00000001") != std::string::npos, c.recording)
        << saved;
  }
}

// Settings that cannot be saved at close (their folder became read-only) are
// told once, naming the file and the reason, and the program still ends: by a
// signal at once (the text goes to its output), by the close box once the
// user has answered the box. The file keeps what it held. Before, nothing
// was said and the changes were gone at the next start.
TEST(ClosePaths, SettingsThatCannotBeSavedAreToldOnceAndTheProgramStillEnds) {
  Desktop& desktop = e2e::TheDesktop();
  for (const bool bySignal : {true, false}) {
    SCOPED_TRACE(bySignal ? "SIGTERM" : "close box");
    testsupport::SmallDisk disk(1 << 20);
    if (!disk.ok()) GTEST_SKIP() << disk.why();
    const fs::path file = disk / "Quillfen" / "Glimmerbox.reg";
    fs::create_directories(file.parent_path());
    const std::string before =
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Quillfen\\Glimmerbox]\n"
        "\"MovieFrameRate\"=dword:0000000c\n";
    std::ofstream(file) << before;
    Glimmerbox program({}, {{"XDG_CONFIG_HOME", disk.path().string()}}, desktop);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.WaitForWindows()) << program.Output();
    ASSERT_TRUE(disk.SetReadOnly(true));
    const std::string told = "設定ファイル " + file.string() +
                             " に設定を保存できませんでした。\n"
                             "読み取り専用の場所には書き込めません。";
    if (bySignal) {
      ASSERT_TRUE(program.Signal(SIGTERM));
    } else {
      e2e::AskWindowManagerToClose(desktop, program.mainWindow());
      const xcb_window_t box = WaitForBox(desktop, program);
      ASSERT_NE(box, 0u) << "nothing was told; the program said:\n" << program.Output();
      desktop.Xdotool({"windowactivate", "--sync", std::to_string(box)});
      desktop.Xdotool({"key", "--clearmodifiers", "Return"});
    }
    int status = 0;
    ASSERT_TRUE(program.WaitForExit(std::chrono::seconds(20), &status)) << "still running";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string output = program.Output();
    if (bySignal) {
      EXPECT_NE(output.find(told), std::string::npos) << output;
      EXPECT_EQ(output.find(told), output.rfind(told)) << "told more than once:\n" << output;
    }
    EXPECT_EQ(ReadText(file), before);
    ASSERT_TRUE(disk.SetReadOnly(false));
  }
}

TEST(ClosePaths, ClosedWhileRecordingTheMovieIsCompleteAndTheSettingsSaved) {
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
    std::unique_ptr<Desktop> ownDesktop;
    Desktop* desktop = &e2e::TheDesktop();
    if (c.way == Way::kServerGone) {
      ownDesktop = std::make_unique<Desktop>(e2e::EndToEndDesktop());
      desktop = ownDesktop.get();
      ASSERT_TRUE(desktop->ok());
    }
    ProgramRun run(*desktop);
    Glimmerbox& program = run.program;
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.WaitForWindows()) << program.Output();
    const xcb_window_t window = program.mainWindow();
    StartRecording(*desktop, program, run.Movie());
    if (HasFatalFailure()) return;

    switch (c.way) {
      case Way::kWindowManagerClose:
        e2e::AskWindowManagerToClose(*desktop, window);
        break;
      case Way::kAltF4:
        desktop->Xdotool({"windowactivate", "--sync", std::to_string(window)});
        desktop->Xdotool({"key", "--clearmodifiers", "alt+F4"});
        break;
      case Way::kTerminate:
        program.Signal(SIGTERM);
        break;
      case Way::kWindowDestroyed:
        xcb_destroy_window(desktop->connection(), window);
        xcb_flush(desktop->connection());
        break;
      case Way::kServerGone:
        ownDesktop.reset();
        break;
    }
    int status = 0;
    // Far above what ending takes (well under a second here); the bound
    // catches a program that hangs instead of ending.
    ASSERT_TRUE(program.WaitForExit(std::chrono::seconds(20), &status)) << "still running";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << program.Output();
    ExpectCompleteMovie(run.Movie());
    const std::string saved = ReadText(program.SettingsFile());
    EXPECT_EQ(saved.find("\"SeqMovieFileCount\"=dword:00000001") != std::string::npos,
              c.settingsSaved)
        << saved;
  }
}

// Killed while recording with generated names, the program never saved its
// counter; started again with the same settings, it records into the next
// free name and leaves the movie that survived the kill as it was. Release
// builds only, like the other kill trials: a sanitizer build starts too slowly
// for the bounds here to mean much.
TEST(ClosePaths, StartedAgainAfterAKillTheSurvivingMovieIsKept) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "kill trials run in the release build only";
#endif
  Desktop& desktop = e2e::TheDesktop();
  ProgramRun run(desktop);
  ASSERT_TRUE(run.program.WaitForWindows()) << run.program.Output();
  StartRecording(desktop, run.program, run.Movie());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(run.program.Signal(SIGKILL));
  ASSERT_TRUE(run.program.WaitForExit(std::chrono::seconds(20)));
  const std::vector<uint8_t> survivor = testsupport::ReadFileBytes(run.Movie());
  ASSERT_FALSE(survivor.empty());

  // The same settings folder: the counter there still points at the survivor.
  Glimmerbox again({}, {{"XDG_CONFIG_HOME", (run.program.folder() / "config").string()}}, desktop);
  ASSERT_TRUE(again.WaitForWindows()) << again.Output();
  StartRecording(desktop, again, run.Movie("000001.avi"));
  if (HasFatalFailure()) return;
  ASSERT_TRUE(again.Signal(SIGTERM));
  ASSERT_TRUE(again.WaitForExit(std::chrono::seconds(20)));
  EXPECT_TRUE(testsupport::ReadFileBytes(run.Movie()) == survivor) << "the survivor was changed";
  ExpectCompleteMovie(run.Movie("000001.avi"));
}

}  // namespace
