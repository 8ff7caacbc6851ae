// The real program ended in the ways a desktop ends it, judged by what it
// leaves behind: its exit, its settings file.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/external_tool.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// glimmerbox started with its settings under `configHome`, on the display of
// the test run. Killed at the end if it is still there.
class ProgramRun {
 public:
  explicit ProgramRun(const fs::path& configHome) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string(*e).rfind("XDG_CONFIG_HOME=", 0) != 0) env.emplace_back(*e);
    }
    env.push_back("XDG_CONFIG_HOME=" + configHome.string());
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

  // True once the program's main window is on the display.
  bool WaitForWindow() {
    const auto found =
        testsupport::RunTool({"xdotool", "search", "--sync", "--onlyvisible", "--pid",
                              std::to_string(pid_), "--name", "^Glimmerbox$"});
    return found.exitCode == 0;
  }

  // Waits for the end; false when it has not come within `limit`.
  bool WaitForExit(std::chrono::milliseconds limit, int* status) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
      if (waitpid(pid_, status, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
};

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ClosePaths, SignalsCloseTheProgramAsItsCloseBoxDoes) {
  struct Case {
    const char* name;
    int signal;
  };
  const Case cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir config;
    const fs::path settings = config / "Quillfen" / "Glimmerbox.reg";
    fs::create_directories(settings.parent_path());
    // A frame rate that is not the default: the closing sequence writes back
    // what the pages hold, so the file tells that it ran.
    std::ofstream(settings) << "REGEDIT4\n\n"
                               "[HKEY_LOCAL_MACHINE\\Software\\Quillfen\\Glimmerbox]\n"
                               "\"MovieFrameRate\"=dword:0000000f\n";
    ProgramRun program(config.path());
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(program.WaitForWindow());
    ASSERT_EQ(kill(program.pid(), c.signal), 0);
    int status = 0;
    // Generous: the bound is there to catch a program that never ends.
    ASSERT_TRUE(program.WaitForExit(std::chrono::seconds(30), &status));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string saved = ReadText(settings);
    EXPECT_NE(saved.find("\"MovieFrameRate\"=dword:0000000f"), std::string::npos) << saved;
    // Every value is written at close, not only those the file held.
    EXPECT_NE(saved.find("\"CheckCursorCap\"=dword:00000000"), std::string::npos) << saved;
  }
}

}  // namespace
