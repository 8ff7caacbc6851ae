#include "support/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace testsupport {

std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    // An inherited entry is dropped when its name is changed, so the name occurs once: DISPLAY=:0
    // with a change to :5 leaves just DISPLAY=:5. An empty value gives "NAME=", not an unset
    // variable.
    if (changes.count(entry.substr(0, entry.find('='))) == 0) env.push_back(entry);
  }
  for (const auto& [name, value] : changes) env.push_back(name + "=" + value);
  return env;
}

namespace {

// Where a child's standard output and error go, opened or duplicated in the
// child itself; false when that failed.
bool RedirectOutput(const ChildOutput& output, const char* file, int pipeWrite) {
  switch (output.to) {
    case ChildOutput::To::kThisProcess:
      return true;
    case ChildOutput::To::kNowhere:
    case ChildOutput::To::kFile: {
      const int fd = open(file, O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0 || dup2(fd, STDERR_FILENO) < 0) return false;
      if (fd > STDERR_FILENO) close(fd);
      return true;
    }
    case ChildOutput::To::kPipe:
      return dup2(pipeWrite, STDOUT_FILENO) >= 0;
  }
  return false;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& environment,
                           const ChildOutput& output) {
  if (args.empty()) return;
  int pipeFds[2] = {-1, -1};
  if (output.to == ChildOutput::To::kPipe && pipe2(pipeFds, O_CLOEXEC) != 0) return;
  // The child writes its errno here when it could not start the program; the
  // end closes on a successful exec.
  int execFds[2] = {-1, -1};
  if (pipe2(execFds, O_CLOEXEC) != 0) {
    if (pipeFds[0] >= 0) close(pipeFds[0]);
    if (pipeFds[1] >= 0) close(pipeFds[1]);
    return;
  }

  // Everything the child needs is made before the fork: between fork and exec
  // a child of a threaded process may only make async-signal-safe calls.
  const std::vector<std::string> env = EnvironmentWith(environment);
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const char* file = output.to == ChildOutput::To::kFile ? output.file.c_str() : "/dev/null";
  const pid_t parent = getpid();

  pid_ = fork();
  if (pid_ == 0) {
    // Killed with the test even when the test is killed itself (a test run's
    // time limit sends SIGKILL, which no destructor sees): a bus daemon or a
    // panel left running would outlive every run.
    int failure = 0;
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    if (in > STDIN_FILENO) {
      if (dup2(in, STDIN_FILENO) < 0) _exit(127);
      close(in);
    }
    if (in < 0 || !RedirectOutput(output, file, pipeFds[1])) {
      failure = errno;
    } else {
      execvpe(argv[0], argv.data(), envp.data());
      failure = errno;
    }
    [[maybe_unused]] const ssize_t written = write(execFds[1], &failure, sizeof failure);
    _exit(127);
  }
  close(execFds[1]);
  if (pid_ > 0) {
    int failure = 0;
    ssize_t got = 0;
    do {
      got = read(execFds[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
      Reap(0);
      pid_ = -1;
      reaped = false;
    }
  } else {
    pid_ = -1;
  }
  close(execFds[0]);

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
  // Nothing to do for a child that never started or is already reaped.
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
