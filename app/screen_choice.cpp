/*
 * Decides whether the screen is read from the X server or through the portal, and builds the
 * matching source. The choice runs from the explicit option through the environment to the session
 * type, and the portal's restore token is kept in the settings store between runs.
 */
#include "app/screen_choice.h"

#include <cstdlib>

#include "app/settings_store.h"
#include "capture/x_screen_source.h"

namespace glimmerbox {

std::optional<ScreenKind> ParseScreenKind(std::string_view text) {
  if (text == "x11") return ScreenKind::kX11;
  if (text == "portal") return ScreenKind::kPortal;
  return std::nullopt;
}

const char* ScreenKindName(ScreenKind kind) {
  return kind == ScreenKind::kPortal ? "portal" : "x11";
}

ScreenKind ChooseScreen(std::optional<ScreenKind> option, const char* forced,
                        const char* sessionType, const char* waylandDisplay) {
  if (option) return *option;
  if (forced != nullptr) {
    // Matching is exact: "X11" in capitals names no kind, so the session decides.
    if (auto kind = ParseScreenKind(forced)) return *kind;
  }
  // An empty WAYLAND_DISPLAY counts as not set.
  const bool wayland = (sessionType != nullptr && std::string_view(sessionType) == "wayland") ||
                       (waylandDisplay != nullptr && *waylandDisplay != '\0');
  return wayland ? ScreenKind::kPortal : ScreenKind::kX11;
}

ScreenKind ChooseScreen(std::optional<ScreenKind> option) {
  return ChooseScreen(option, std::getenv("GLIMMERBOX_SCREEN"), std::getenv("XDG_SESSION_TYPE"),
                      std::getenv("WAYLAND_DISPLAY"));
}

std::string SettingsTokenStore::Load() { return Settings().ScreenCastRestoreToken; }

void SettingsTokenStore::Save(const std::string& token) {
  Settings().ScreenCastRestoreToken = token;
}

// Only the portal source takes the token store; the X source has no use for it.
std::unique_ptr<ScreenSource> MakeScreenSource(ScreenKind kind, CaptureArea& area,
                                               RestoreTokenStore& tokens) {
  if (kind == ScreenKind::kPortal) return std::make_unique<PortalScreenSource>(area, tokens);
  return std::make_unique<XScreenSource>(area);
}

}  // namespace glimmerbox
