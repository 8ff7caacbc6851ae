#include "app/start_options.h"

namespace glimmerbox {

StartRequest ParseCommandLine(const std::vector<std::string_view>& args) {
  for (std::string_view arg : args) {
    if (arg == "--help" || arg == "-h") return {StartAction::kPrintHelp, {}};
    if (arg == "--version" || arg == "-V") return {StartAction::kPrintVersion, {}};
    return {StartAction::kUsageError, std::string(arg)};
  }
  return {StartAction::kRun, {}};
}

PlatformChoice ChoosePlatform(const char* qtPlatform) {
  if (qtPlatform == nullptr || *qtPlatform == '\0') return {true, true};
  // "xcb" may carry options after a colon, e.g. "xcb:nograb".
  const std::string_view name(qtPlatform);
  return {false, name.substr(0, name.find(':')) == "xcb"};
}

}  // namespace glimmerbox
