#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace testsupport {

std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    if (changes.count(entry.substr(0, entry.find('='))) == 0) env.push_back(entry);
  }
  for (const auto& [name, value] : changes) env.push_back(name + "=" + value);
  return env;
}

ChildProcess::ChildProcess(const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& environment,
                           const ChildOutput& output) {
  if (args.empty()) return;
  int pipeFds[2] = {-1, -1};
  if (output.to == ChildOutput::To::kPipe && pipe2(pipeFds, O_CLOEXEC) != 0) return;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  switch (output.to) {
    case ChildOutput::To::kThisProcess:
      break;
    case ChildOutput::To::kNowhere:
    case ChildOutput::To::kFile: {
      const char* file = output.to == ChildOutput::To::kFile ? output.file.c_str() : "/dev/null";
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, file, O_WRONLY | O_CREAT | O_APPEND,
                                       0644);
      posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
      break;
    }
    case ChildOutput::To::kPipe:
      posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
      break;
  }
  const std::vector<std::string> env = EnvironmentWith(environment);
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);

  if (pipeFds[1] >= 0) close(pipeFds[1]);
  if (pipeFds[0] >= 0) {
    if (pid_ > 0) {
      outputPipe = fdopen(pipeFds[0], "r");
    } else {
      close(pipeFds[0]);
    }
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped) {
    kill(pid_, SIGKILL);
    Reap(0);
  }
  if (outputPipe != nullptr) std::fclose(outputPipe);
}

bool ChildProcess::Reap(int options) {
  if (pid_ <= 0 || reaped) return reaped;
  int status = 0;
  if (waitpid(pid_, &status, options) == pid_) {
    reaped = true;
    waitStatus = status;
  }
  return reaped;
}

bool ChildProcess::Running() { return pid_ > 0 && !Reap(WNOHANG); }

bool ChildProcess::WaitForExit(std::chrono::milliseconds limit, int* status) {
  if (pid_ <= 0) return false;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!Reap(WNOHANG)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (status != nullptr) *status = waitStatus;
  return true;
}

bool ChildProcess::Signal(int signal) { return pid_ > 0 && !reaped && kill(pid_, signal) == 0; }

void ChildProcess::Stop(std::chrono::milliseconds grace) {
  if (!Signal(SIGTERM)) return;
  if (!WaitForExit(grace)) {
    kill(pid_, SIGKILL);
    Reap(0);
  }
}

bool ChildProcess::ReadLine(std::string* line) {
  if (outputPipe == nullptr) return false;
  line->clear();
  for (int c = std::fgetc(outputPipe); c != EOF; c = std::fgetc(outputPipe)) {
    if (c == '\n') return true;
    line->push_back(static_cast<char>(c));
  }
  return !line->empty();
}

}  // namespace testsupport
