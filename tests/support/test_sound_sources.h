#pragma once

#include <string>

#include "support/external_tool.h"

namespace testsupport {

// The sources of the test sound server (scripts/sound-server.sh) that tests
// choose by name, besides its default "testsink.monitor" (1000 Hz):
// "tone440.monitor", a second output playing 440 Hz, and "testmic", a
// microphone-like source made by a module of its own that hears the same.
inline constexpr char kDesktopSource[] = "testsink.monitor";
inline constexpr char kMicSource[] = "testmic";
inline constexpr char kSecondMonitor[] = "tone440.monitor";

// Takes "testmic" away mid-test, as an unplugged microphone goes, and puts it
// back when the test is done so that the tests after it find the server as
// the script made it.
class UnpluggedMic {
 public:
  UnpluggedMic() = default;
  UnpluggedMic(const UnpluggedMic&) = delete;
  UnpluggedMic& operator=(const UnpluggedMic&) = delete;
  ~UnpluggedMic() {
    if (!ModuleId().empty()) return;
    RunTool({"pactl", "load-module", "module-remap-source", "source_name=testmic",
             "master=tone440.monitor", "source_properties=device.description=TestMic"});
  }

  // Unloads the module that makes the source; false when it is not there.
  bool Unplug() {
    const std::string id = ModuleId();
    return !id.empty() && RunTool({"pactl", "unload-module", id}).exitCode == 0;
  }

 private:
  static std::string ModuleId() {
    const std::string listing = RunTool({"pactl", "list", "modules", "short"}).out;
    size_t line = 0;
    while (line < listing.size()) {
      const size_t end = listing.find('\n', line);
      const std::string text = listing.substr(line, end - line);
      if (text.find("source_name=testmic") != std::string::npos) {
        return text.substr(0, text.find('\t'));
      }
      if (end == std::string::npos) break;
      line = end + 1;
    }
    return "";
  }
};

}  // namespace testsupport
