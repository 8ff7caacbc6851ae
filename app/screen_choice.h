#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "capture/capture_area.h"
#include "capture/portal_screen_source.h"
#include "capture/screen_source.h"

namespace glimmerbox {

// How the screen is read: from the X server, or from the desktop's
// screen-cast portal (Wayland desktops, where the X server sees only
// XWayland's windows).
enum class ScreenKind { kX11, kPortal };

// "x11" or "portal"; nothing for any other text.
std::optional<ScreenKind> ParseScreenKind(std::string_view text);
const char* ScreenKindName(ScreenKind kind);

// A Wayland session: XDG_SESSION_TYPE=wayland, or WAYLAND_DISPLAY set.
bool IsWaylandSession(const char* sessionType, const char* waylandDisplay);

// The option (--screen) wins, then GLIMMERBOX_SCREEN, then the session: a
// Wayland session (XDG_SESSION_TYPE=wayland, or WAYLAND_DISPLAY set) reads
// through the portal, anything else from the X server. An environment value
// that names no kind is passed over.
ScreenKind ChooseScreen(std::optional<ScreenKind> option, const char* forced,
                        const char* sessionType, const char* waylandDisplay);
// The same from this process's environment.
ScreenKind ChooseScreen(std::optional<ScreenKind> option);

// The restore token kept in the settings store (ScreenCastRestoreToken).
class SettingsTokenStore final : public RestoreTokenStore {
 public:
  std::string Load() override;
  void Save(const std::string& token) override;
};

// The source for `kind`, reading under `area`'s hole; `tokens` must outlive it.
std::unique_ptr<ScreenSource> MakeScreenSource(ScreenKind kind, CaptureArea& area,
                                               RestoreTokenStore& tokens);

}  // namespace glimmerbox
