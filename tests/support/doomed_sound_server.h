#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/external_tool.h"

extern char** environ;

namespace testsupport {

// A second, short-lived sound server of the test's own, so that it can be
// killed while the device records from it. ALSA's pulse plugin connects to
// $PULSE_SERVER (as libpulse itself does), which points there while the
// object lives. Shared memory is
// off: when a server dies abruptly, libpulse's own thread can wait forever
// for a memory block that the plugin still holds (seen in about 1 of 5
// kills), a hang inside the library that no ALSA caller can avoid.
class DoomedSoundServer {
 public:
  DoomedSoundServer() {
    const std::filesystem::path runtime = dir / "run";
    std::filesystem::create_directories(runtime);
    socket = (dir / "native").string();
    std::ofstream(dir / "server.pa")
        << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket << "\n"
        << "load-module module-null-sink sink_name=doomed rate=48000\n"
        << "load-module module-null-sink sink_name=keepalive\n"
        << "load-module module-sine sink=doomed frequency=1000\n"
        << "load-module module-loopback source=doomed.monitor sink=keepalive latency_msec=40\n"
        << "set-default-source doomed.monitor\n";
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "PULSE_", 6) != 0) env.emplace_back(*e);
    }
    env.push_back("PULSE_RUNTIME_PATH=" + runtime.string());
    env.push_back("PULSE_STATE_PATH=" + runtime.string());
    const std::string config = (dir / "server.pa").string();
    std::vector<std::string> args{"pulseaudio",
                                  "--daemonize=no",
                                  "--exit-idle-time=-1",
                                  "--system=false",
                                  "--realtime=no",
                                  "--disable-shm=yes",
                                  "--high-priority=no",
                                  "--use-pid-file=no",
                                  "--log-target=stderr",
                                  "-n",
                                  "-F",
                                  config};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid, "pulseaudio", &actions, nullptr, argv.data(), envp.data()) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 200 && pid != 0 && !std::filesystem::exists(socket); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (const char* old = std::getenv("PULSE_SERVER")) saved = old;
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
  }
  ~DoomedSoundServer() {
    Kill();
    if (saved) {
      setenv("PULSE_SERVER", saved->c_str(), 1);
    } else {
      unsetenv("PULSE_SERVER");
    }
  }
  bool Running() const { return pid != 0 && std::filesystem::exists(socket); }
  void Kill() {
    if (pid == 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = 0;
  }

 private:
  testsupport::TempDir dir;
  std::string socket;
  pid_t pid = 0;
  std::optional<std::string> saved;
};

}  // namespace testsupport
