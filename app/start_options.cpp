/*
 * Turns the argument list and the Qt platform name into plain result values by text comparison
 * alone; acting on them is left to the caller.
 */
#include "app/start_options.h"

namespace glimmerbox {

StartRequest ParseCommandLine(const std::vector<std::string_view>& args) {
  StartRequest request;
  constexpr std::string_view kScreen = "--screen";
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      request.action = StartAction::kPrintHelp;
      return request;
    }
    if (arg == "--version" || arg == "-V") {
      request.action = StartAction::kPrintVersion;
      return request;
    }
    // The prefix also matches longer words: "--screenshot" sets no value below and so ends as a
    // usage error.
    if (arg.substr(0, kScreen.size()) == kScreen) {
      std::optional<std::string_view> value;
      if (arg.size() > kScreen.size() && arg[kScreen.size()] == '=') {
        value = arg.substr(kScreen.size() + 1);
      } else if (arg.size() == kScreen.size() && i + 1 < args.size()) {
        // Takes the next argument whatever it is, so "--screen --help" tries "--help" as a screen
        // kind; arg still names "--screen" for the error.
        value = args[++i];
      }
      request.screen = value ? ParseScreenKind(*value) : std::nullopt;
      if (request.screen) continue;
    }
    request.action = StartAction::kUsageError;
    request.badArgument = std::string(arg);
    return request;
  }
  return request;
}

PlatformChoice ChoosePlatform(const char* qtPlatform) {
  if (qtPlatform == nullptr || *qtPlatform == '\0') return {true, true};
  // "xcb" may carry options after a colon, e.g. "xcb:nograb".
  const std::string_view name(qtPlatform);
  return {false, name.substr(0, name.find(':')) == "xcb"};
}

}  // namespace glimmerbox
