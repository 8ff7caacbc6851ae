#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform::hotkeys {

// What became of one hot key asked for.
enum class HotKeyState {
  kNone,       // no key asked for (an empty text)
  kActive,     // held: its presses are reported
  kTaken,      // another program holds the same combination
  kUnusable,   // the text names no key this keyboard has, or a modifier it lacks
  kDuplicate,  // the same combination as an earlier key in the list
  kWaiting,    // asked of the desktop, which has not answered yet
  kRefused,    // the desktop did not bind it (the user declined, or it failed)
  kNoService,  // the desktop cannot hold hot keys at all (its portal failed the session)
};

// Keys that work while any program has the focus. The service holds the keys
// given last; each press of one is reported with its place in that list.
// Implemented by the X server's passive grabs (X11HotKeys) and the desktop's
// global-shortcuts portal (PortalHotKeys).
//
// Threads: made, used and destroyed on the GUI thread; presses are reported
// there, from its event loop.
class HotKeyService {
 public:
  virtual ~HotKeyService() = default;

  // Lets go of the keys held and takes these ("Ctrl+Shift+F9"; an empty text
  // is no key); returns each one's state, in order.
  virtual std::vector<HotKeyState> SetKeys(const std::vector<std::string>& keys) = 0;
  // The states now (the desktop may answer after SetKeys returned).
  virtual std::vector<HotKeyState> States() const = 0;

  void OnPressed(std::function<void(int index)> handler) { pressed = std::move(handler); }
  // Called when the states change later than SetKeys.
  void OnStatesChanged(std::function<void()> handler) { statesChanged = std::move(handler); }

 protected:
  void Pressed(int index) const {
    if (pressed) pressed(index);
  }
  void StatesChanged() const {
    if (statesChanged) statesChanged();
  }

 private:
  std::function<void(int)> pressed;
  std::function<void()> statesChanged;
};

}  // namespace platform::hotkeys
