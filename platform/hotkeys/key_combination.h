#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::hotkeys {

// A key with the modifiers held with it, as a hot key names it: the key as
// its X keysym (the unshifted symbol printed on it, "f9", "a", "1") and the
// four modifiers Ctrl, Shift, Alt and Meta (the Windows logo key).
struct KeyCombination {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool meta = false;
  std::uint32_t keysym = 0;

  bool operator==(const KeyCombination&) const = default;
};

// The combination a text names in Qt's portable form ("Ctrl+Shift+F9",
// "Meta+Alt+P"): modifiers in any order and letter case, then one
// key among the letters, digits, F1-F35, the editing and arrow keys, Print,
// Pause, Space and the unshifted punctuation of a US keyboard. Empty when it
// names no such key (an empty text included; "Ctrl+Shift+!" too: the key
// that gives "!" has another name).
std::optional<KeyCombination> ParseKeyCombination(std::string_view text);

// The combination as the desktop's shortcuts portal takes a preferred
// trigger ("CTRL+SHIFT+F9", "LOGO+p"): modifiers, then the key's xkbcommon
// keysym name. Empty for a keysym ParseKeyCombination never gives.
std::string TriggerText(const KeyCombination& combination);

}  // namespace platform::hotkeys
