#pragma once

#include <xcb/xcb.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/hotkeys/hot_key_service.h"

class QSocketNotifier;

namespace platform::hotkeys {

// Hot keys on an X server: a passive grab of each key on the root window,
// once for every combination of the lock keys (CapsLock, NumLock,
// ScrollLock) so that a key works whatever lock is on. A combination another
// client grabbed first (the server answers BadAccess) is kTaken, and nothing
// of it stays grabbed. The grabs are made again when the keyboard's mapping
// changes. Held-down keys that repeat are reported once.
//
// Its own connection to the server, read on the GUI thread (see
// HotKeyService).
class X11HotKeys : public HotKeyService {
 public:
  // Connects to `display` ($DISPLAY when null); null when no server answers.
  static std::unique_ptr<X11HotKeys> Open(const char* display = nullptr);
  ~X11HotKeys() override;

  std::vector<HotKeyState> SetKeys(const std::vector<std::string>& keys) override;
  std::vector<HotKeyState> States() const override { return states; }

 private:
  struct Grab {
    xcb_keycode_t keycode;
    std::uint16_t grabbed;  // the modifiers grabbed with: the chord and some lock keys
    std::uint16_t chord;    // the hot key's own modifiers
    int index;
  };

  X11HotKeys(xcb_connection_t* connection, xcb_window_t root);
  void Grabs();
  void UngrabAll();
  void ReadEvents();
  void KeyPressed(xcb_keycode_t keycode, std::uint16_t state);

  xcb_connection_t* connection;
  xcb_window_t root;
  std::unique_ptr<QSocketNotifier> notifier;
  std::vector<std::string> keys;
  std::vector<HotKeyState> states;
  std::vector<Grab> grabs;
  std::uint16_t lockMask = 0;       // the lock keys' bits, taken out of a press's state
  std::vector<xcb_keycode_t> down;  // grabbed keys held down now
};

}  // namespace platform::hotkeys
