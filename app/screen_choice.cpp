/*
 * Decides how the screen is read and creates the matching source. One table ties each kind to its
 * name and its factory, and parsing, naming and creating all go through it, so a new kind needs an
 * enum value and a row here. The token store at the end keeps the portal's restore token among the
 * settings.
 */
#include "app/screen_choice.h"

#include <cstdlib>

#include "app/settings_store.h"
#include "capture/x_screen_source.h"

namespace glimmerbox {

namespace {

// Each kind of screen once: its name (options, environment, --version) and
// the source that reads it.
struct ScreenKindRow {
  ScreenKind kind;
  const char* name;
  std::unique_ptr<ScreenSource> (*make)(CaptureArea& area, RestoreTokenStore& tokens);
};

// The lambdas capture nothing, which lets them convert to plain function pointers. The X11 one
// takes the token store only to fit the common signature.
constexpr ScreenKindRow kScreenKinds[] = {
    {ScreenKind::kX11, "x11",
     [](CaptureArea& area, RestoreTokenStore&) -> std::unique_ptr<ScreenSource> {
       return std::make_unique<XScreenSource>(area);
     }},
    {ScreenKind::kPortal, "portal",
     [](CaptureArea& area, RestoreTokenStore& tokens) -> std::unique_ptr<ScreenSource> {
       return std::make_unique<PortalScreenSource>(area, tokens);
     }},
};

const ScreenKindRow& RowOf(ScreenKind kind) {
  for (const ScreenKindRow& row : kScreenKinds) {
    if (row.kind == kind) return row;
  }
  // Reached only for a kind without a row; the X11 row then serves, so callers get a valid
  // reference.
  return kScreenKinds[0];
}

}  // namespace

std::optional<ScreenKind> ParseScreenKind(std::string_view text) {
  for (const ScreenKindRow& row : kScreenKinds) {
    // The match is exact, including case: "X11" names no kind.
    if (text == row.name) return row.kind;
  }
  return std::nullopt;
}

const char* ScreenKindName(ScreenKind kind) { return RowOf(kind).name; }

bool IsWaylandSession(const char* sessionType, const char* waylandDisplay) {
  // Either sign is enough, so a session type of "x11" with a non-empty display name still counts
  // as Wayland. An empty display name counts as unset.
  return (sessionType != nullptr && std::string_view(sessionType) == "wayland") ||
         (waylandDisplay != nullptr && *waylandDisplay != '\0');
}

ScreenKind ChooseScreen(std::optional<ScreenKind> option, const char* forced,
                        const char* sessionType, const char* waylandDisplay) {
  if (option) return *option;
  if (forced != nullptr) {
    if (auto kind = ParseScreenKind(forced)) return *kind;
  }
  return IsWaylandSession(sessionType, waylandDisplay) ? ScreenKind::kPortal : ScreenKind::kX11;
}

ScreenKind ChooseScreen(std::optional<ScreenKind> option) {
  // getenv gives null for an unset variable, which the other overload accepts for each of the
  // three.
  return ChooseScreen(option, std::getenv("GLIMMERBOX_SCREEN"), std::getenv("XDG_SESSION_TYPE"),
                      std::getenv("WAYLAND_DISPLAY"));
}

std::string SettingsTokenStore::Load() { return Settings().ScreenCastRestoreToken; }

void SettingsTokenStore::Save(const std::string& token) {
  // Changes the store in memory only; the token reaches the settings file with the next
  // SettingsStore::Save.
  Settings().ScreenCastRestoreToken = token;
}

std::unique_ptr<ScreenSource> MakeScreenSource(ScreenKind kind, CaptureArea& area,
                                               RestoreTokenStore& tokens) {
  return RowOf(kind).make(area, tokens);
}

}  // namespace glimmerbox
