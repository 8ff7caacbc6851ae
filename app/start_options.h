#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/screen_choice.h"

namespace glimmerbox {

// What the command line asks for. The program takes no arguments of its own
// besides these options; everything else is a usage error.
enum class StartAction { kRun, kPrintHelp, kPrintVersion, kUsageError };

struct StartRequest {
  StartAction action = StartAction::kRun;
  std::string badArgument;           // the first argument that was not understood (kUsageError)
  std::optional<ScreenKind> screen;  // "--screen=x11|portal"
};

// Reads the arguments after the program name. "--screen=x11|portal" (or
// "--screen x11|portal") may come first; then the first other option decides:
// "--help"/"-h" and "--version"/"-V" end the parsing there.
StartRequest ParseCommandLine(const std::vector<std::string_view>& args);

// Exit codes of the command-line paths.
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoDisplay = 1;
inline constexpr int kExitShallowScreen = 3;  // a screen of fewer than 16 bits per pixel

// How Qt is to be started, from the user's QT_QPA_PLATFORM (null when unset).
// The capture window is placed and shaped, and the screen is read, through X11,
// so unless the user chose a platform Qt is told to use xcb: in a Wayland
// session it would otherwise pick Wayland, where neither works, while XWayland's
// X server offers both.
struct PlatformChoice {
  bool forceXcb = false;      // start Qt with "-platform xcb"
  bool needsXServer = false;  // Qt will connect to $DISPLAY, so check that it answers first
};
PlatformChoice ChoosePlatform(const char* qtPlatform);

}  // namespace glimmerbox
