#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/hotkeys/hot_key_service.h"

namespace glimmerbox {

// The global hot keys of the extra page: the keys the settings name
// (CheckGlobalHotKeys, HotKeyStartStop, HotKeyPauseResume, HotKeyStill),
// held by the desktop's hot-key service while they are on, and what became
// of them in words for the page. GUI thread.
class GlobalHotKeys {
 public:
  // The keys in the order the service is given them.
  enum Action { kStartStop = 0, kPauseResume = 1, kStill = 2 };

  // `service` null: hot keys cannot work in this session, and `unavailable`
  // (a catalogue text) says why.
  GlobalHotKeys(std::unique_ptr<platform::hotkeys::HotKeyService> service, const char* unavailable);
  // The service this session has: the X server's grabs, or in a Wayland
  // session the desktop's global-shortcuts portal where it has one.
  static std::unique_ptr<GlobalHotKeys> ForThisSession();

  void OnPressed(std::function<void(Action)> handler) { pressed = std::move(handler); }
  // The states changed after Apply (the desktop answered, the keyboard changed).
  void OnChanged(std::function<void()> handler) { changed = std::move(handler); }

  // Holds the keys the settings name while they are on; none otherwise.
  void Apply();

  // What the page says: empty while the keys are off; otherwise whether they
  // work, or which do not and why.
  std::string Report() const;
  // Whether a key the user asked for does not work (off: none asked for).
  bool SomeKeyFails() const;

 private:
  std::vector<std::string> AskedKeys() const;

  std::unique_ptr<platform::hotkeys::HotKeyService> service;
  const char* unavailable;
  std::function<void(Action)> pressed;
  std::function<void()> changed;
  std::vector<std::string> held;  // the keys given to the service last
};

// Runs a hot key's action as a click on its button would: the start or stop
// button by the movie's state, pause or resume (▶ while paused), the still
// button; nothing where the button is disabled or a box or dialog blocks the
// main window. The buttons are on the main tab: another tab is left first as a
// click on the main tab leaves it (refused while its page has a wrong field).
void RunAsItsButton(GlobalHotKeys::Action action);

}  // namespace glimmerbox
