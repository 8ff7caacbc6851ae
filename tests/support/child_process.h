#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// Where a child's standard output and error go.
struct ChildOutput {
  enum class To { kThisProcess, kNowhere, kFile, kPipe };
  To to = To::kThisProcess;
  std::string file;  // kFile: both appended here
  // kPipe: standard output is read through ChildProcess::ReadLine, standard
  // error stays with this process.

  static ChildOutput Nowhere() { return {To::kNowhere, {}}; }
  static ChildOutput File(const std::string& path) { return {To::kFile, path}; }
  static ChildOutput Pipe() { return {To::kPipe, {}}; }
};

// A program started as a child process: `args[0]` searched on PATH, this
// process's environment changed by `environment` (name -> value), standard
// input from /dev/null. Killed (SIGKILL) and reaped when the object goes away
// if it is still running, and killed by the kernel when the thread that made
// it ends (so also when the test process is killed). Used from one thread,
// which outlives it.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& environment = {},
                        const ChildOutput& output = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // False once the child has ended (and was reaped here).
  bool Running();
  // Waits up to `limit` for the end; true with its wait status in `status`.
  bool WaitForExit(std::chrono::milliseconds limit, int* status = nullptr);
  bool Signal(int signal);
  // SIGTERM, then SIGKILL when it has not ended within `grace`.
  void Stop(std::chrono::milliseconds grace);

  // One line of the piped standard output, without its newline; false at its end.
  bool ReadLine(std::string* line);

 private:
  bool Reap(int options);

  pid_t pid_ = -1;
  bool reaped = false;
  int waitStatus = 0;
  FILE* outputPipe = nullptr;
};

// This process's environment with `changes` applied, as "NAME=value" entries.
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes);

}  // namespace testsupport
