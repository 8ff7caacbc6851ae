#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

// A private Xvfb server on a display number it picks itself (-displayfd), so
// that parallel tests never collide. Killed when the object goes away.
class XvfbServer {
 public:
  // With `existingDisplay`, no server is started: that one is used (once it
  // answers) and left running.
  XvfbServer(int width, int height, int depth, const std::string& existingDisplay = {});
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // True once the server answers connections.
  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }  // e.g. ":3"

 private:
  pid_t pid = -1;
  std::string display_;
};

}  // namespace testsupport
