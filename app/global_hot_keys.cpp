/*
 * Ties the hot keys chosen in the settings to the start/stop, pause/resume and still commands.
 * ForThisSession picks a key service for the session, or none together with a text saying why.
 * Apply hands the service the asked keys, and a press comes back as a position in that list, which
 * is read as an Action. Report and SomeKeyFails match the service's states to the same list by
 * position, so the order AskedKeys gives must hold throughout.
 */
#include "app/global_hot_keys.h"

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "app/main_dialog.h"
#include "app/movie_bar.h"
#include "app/screen_choice.h"
#include "app/settings_store.h"
#include "app/still_bar.h"
#include "platform/hotkeys/portal_hot_keys.h"
#include "platform/hotkeys/x11_hot_keys.h"
#include "platform/ui/tab_strip.h"
#include "platform/ui/tool_bar.h"
#include "resources/catalogue/texts.h"

namespace glimmerbox {

namespace {

using platform::hotkeys::HotKeyState;

// The states in which an asked key does not work.
bool Fails(HotKeyState state) {
  // kWaiting is not among these: a key still waiting for its answer does not count as failing.
  return state == HotKeyState::kTaken || state == HotKeyState::kUnusable ||
         state == HotKeyState::kDuplicate || state == HotKeyState::kRefused ||
         state == HotKeyState::kNoService;
}

bool WaylandSession() {
  return IsWaylandSession(std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"));
}

// The names of the keys in `state`, joined as a list in the sentence.
std::string KeysIn(const std::vector<std::string>& keys, const std::vector<HotKeyState>& states,
                   HotKeyState state) {
  std::string names;
  // Keys and states pair up by index, and the shorter list ends the walk. With keys A, B, C in
  // states kTaken, kActive, kTaken, asking for kTaken gives A and C with one separator between
  // them.
  for (size_t i = 0; i < keys.size() && i < states.size(); ++i) {
    if (states[i] != state) continue;
    if (!names.empty()) names += texts::kListSeparator;
    names += keys[i];
  }
  return names;
}

}  // namespace

GlobalHotKeys::GlobalHotKeys(std::unique_ptr<platform::hotkeys::HotKeyService> service_,
                             const char* unavailable_)
    : service(std::move(service_)), unavailable(unavailable_) {
  if (!service) return;
  service->OnPressed([this](int index) {
    // The index is cast straight to an Action, so one outside the range is dropped first. The
    // callback is looked up at each press and may be set after construction.
    if (pressed && index >= kStartStop && index <= kStill) pressed(static_cast<Action>(index));
  });
  service->OnStatesChanged([this] {
    if (changed) changed();
  });
}

std::unique_ptr<GlobalHotKeys> GlobalHotKeys::ForThisSession() {
  if (WaylandSession()) {
    // Grabs on XWayland would see only the keys typed into X windows.
    if (std::unique_ptr<platform::hotkeys::PortalHotKeys> portal =
            platform::hotkeys::PortalHotKeys::Open(
                {texts::kHotKeyStartStop, texts::kHotKeyPauseResume, texts::kStillCapture})) {
      return std::make_unique<GlobalHotKeys>(std::move(portal), nullptr);
    }
    return std::make_unique<GlobalHotKeys>(nullptr, texts::kHotKeysNoPortal);
  }
  if (std::unique_ptr<platform::hotkeys::X11HotKeys> grabs =
          platform::hotkeys::X11HotKeys::Open()) {
    return std::make_unique<GlobalHotKeys>(std::move(grabs), nullptr);
  }
  return std::make_unique<GlobalHotKeys>(nullptr, texts::kHotKeysNoDisplay);
}

std::vector<std::string> GlobalHotKeys::AskedKeys() const {
  const SettingsStore& settings = Settings();
  // Switched off, the list is empty rather than three blank keys: Apply then passes on an empty
  // list, and Report has nothing to say.
  if (settings.CheckGlobalHotKeys != 1) return {};
  return {settings.HotKeyStartStop, settings.HotKeyPauseResume, settings.HotKeyStill};
}

void GlobalHotKeys::Apply() {
  if (!service) return;
  const std::vector<std::string> keys = AskedKeys();
  // The same keys, all held, stay as they are (a grab let go and taken again
  // could be taken by another program in between); any that failed are tried again.
  bool allHeld = true;
  for (HotKeyState state : service->States()) {
    allHeld = allHeld && (state == HotKeyState::kActive || state == HotKeyState::kNone);
  }
  // Both tests are needed: equal keys alone would skip the retry of a failed one, and held keys
  // alone would miss a changed setting.
  if (keys == held && allHeld) return;
  held = keys;
  service->SetKeys(keys);
}

std::string GlobalHotKeys::Report() const {
  const std::vector<std::string> keys = AskedKeys();
  if (keys.empty()) return {};
  if (!service) return unavailable;
  const std::vector<HotKeyState> states = service->States();
  // One named key without a service replaces the whole report, as the cause is not in that key.
  if (!KeysIn(keys, states, HotKeyState::kNoService).empty()) return texts::kHotKeysNoPortal;
  std::string report;
  const auto add = [&](HotKeyState state, const char* text) {
    const std::string names = KeysIn(keys, states, state);
    if (names.empty()) return;
    if (!report.empty()) report += '\n';
    report += texts::Fill(text, names);
  };
  add(HotKeyState::kTaken, texts::kHotKeyTaken);
  add(HotKeyState::kUnusable, texts::kHotKeyUnusable);
  add(HotKeyState::kDuplicate, texts::kHotKeyDuplicate);
  add(HotKeyState::kRefused, texts::kHotKeyRefused);
  // Failures hide the waiting and working texts. With one key taken and two active, only the taken
  // line is returned.
  if (!report.empty()) return report;
  if (!KeysIn(keys, states, HotKeyState::kWaiting).empty()) return texts::kHotKeysWaiting;
  if (!KeysIn(keys, states, HotKeyState::kActive).empty()) return texts::kHotKeysWorking;
  return {};
}

bool GlobalHotKeys::SomeKeyFails() const {
  const std::vector<std::string> keys = AskedKeys();
  bool asked = false;
  for (const std::string& key : keys) asked = asked || !key.empty();
  // Three blank keys ask for nothing, so even a missing service is no failure then.
  if (!asked) return false;
  if (!service) return true;
  const std::vector<HotKeyState> states = service->States();
  return std::any_of(states.begin(), states.end(), Fails);
}

void RunAsItsButton(GlobalHotKeys::Action action) {
  MainDialog* main = TheMainDialog();
  if (main == nullptr) return;
  // A box or dialog owned by the main window takes the clicks meant for it.
  if (main->BoxOverWindow() != nullptr) return;
  // A locked tab strip takes no click on the main tab either.
  const platform::ui::TabStrip* tabs = main->tabControl();
  if (tabs->currentIndex() != 0 && !tabs->isEnabled()) return;
  if (!main->ShowMainTab()) return;
  MovieBar& movie = main->movieBar();
  // Page and toolbar start as the movie's; the still case replaces both, so the enabled check and
  // the command concern the same page.
  Page* bar = &movie;
  platform::ui::ToolBar* toolbar = movie.movieToolbar();
  int command = 0;
  switch (action) {
    case GlobalHotKeys::kStartStop:
      // Any state but Idle stops, so this key also ends a paused movie.
      command = movie.state() == MovieBar::Idle ? MovieBar::kStartCommand : MovieBar::kStopCommand;
      break;
    case GlobalHotKeys::kPauseResume:
      // ▶ resumes a paused movie.
      command =
          movie.state() == MovieBar::Paused ? MovieBar::kStartCommand : MovieBar::kPauseCommand;
      break;
    case GlobalHotKeys::kStill:
      bar = &main->stillBar();
      toolbar = main->stillBar().captureToolbar();
      command = StillBar::kTakeStillCommand;
      break;
  }
  // A key does no more than its button could: if the button is disabled in the current state, the
  // press is dropped.
  if (toolbar == nullptr || !toolbar->IsButtonEnabled(command)) return;
  bar->Command(command);
}

}  // namespace glimmerbox
