/*
 * Starts an Xvfb child that reports its display number through a pipe, or adopts a server already
 * running. Either way the display name is stored only after a trial connection succeeds, so an
 * empty name means failure. The destructor ends only a child started here.
 */
#include "support/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

namespace {

// Reads the display number Xvfb writes once it accepts connections.
std::string ReadDisplayNumber(int fd) {
  std::string text;
  // The number may come in pieces, so text gathers up to the newline: "12" then "3\n" gives "123".
  // The 20 seconds bound each wait, not the whole read.
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) return {};
    char buffer[32];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return {};
    text.append(buffer, static_cast<size_t>(n));
    const size_t end = text.find('\n');
    if (end != std::string::npos) return text.substr(0, end);
  }
}

bool Answers(const std::string& display) {
  // xcb_connect returns an object even on failure, so it is released either way.
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  const bool ok = xcb_connection_has_error(c) == 0;
  xcb_disconnect(c);
  return ok;
}

}  // namespace

XvfbServer::XvfbServer(int width, int height, int depth, const std::string& existingDisplay) {
  if (!existingDisplay.empty()) {
    if (Answers(existingDisplay)) display_ = existingDisplay;
    return;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  constexpr int kChildFd = 3;  // dup2 clears close-on-exec for the child's copy

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], kChildFd);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  const std::string geometry =
      std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(kChildFd),
                                   "-screen",   "0",          geometry,
                                   "-nolisten", "tcp",        "-noreset"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end still open, an Xvfb that exits early would give no end of file,
  // and the read would wait out its limit.
  close(fds[1]);
  if (spawned != 0) {
    pid = -1;
    close(fds[0]);
    return;
  }
  const std::string number = ReadDisplayNumber(fds[0]);
  close(fds[0]);
  if (!number.empty() && Answers(":" + number)) display_ = ":" + number;
}

XvfbServer::~XvfbServer() {
  // pid is -1 for an adopted server or a failed start, and kill(-1) would signal every process it
  // may.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace testsupport
