#include "platform/hotkeys/key_combination.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace platform::hotkeys {

namespace {

struct NamedKey {
  std::string_view name;  // as Qt's portable text writes it
  std::uint32_t keysym;
  std::string_view keysymName;  // as xkbcommon names the keysym
};

// Keys with a name of more than one character, and the punctuation (letters
// and digits name themselves and are their own keysyms).
constexpr std::array kNamedKeys{
    NamedKey{"Space", 0x20, "space"},
    NamedKey{"Esc", 0xff1b, "Escape"},
    NamedKey{"Tab", 0xff09, "Tab"},
    NamedKey{"Backspace", 0xff08, "BackSpace"},
    NamedKey{"Return", 0xff0d, "Return"},
    NamedKey{"Enter", 0xff8d, "KP_Enter"},
    NamedKey{"Ins", 0xff63, "Insert"},
    NamedKey{"Del", 0xffff, "Delete"},
    NamedKey{"Pause", 0xff13, "Pause"},
    NamedKey{"Print", 0xff61, "Print"},
    NamedKey{"Home", 0xff50, "Home"},
    NamedKey{"End", 0xff57, "End"},
    NamedKey{"Left", 0xff51, "Left"},
    NamedKey{"Up", 0xff52, "Up"},
    NamedKey{"Right", 0xff53, "Right"},
    NamedKey{"Down", 0xff54, "Down"},
    NamedKey{"PgUp", 0xff55, "Prior"},
    NamedKey{"PgDown", 0xff56, "Next"},
    NamedKey{"ScrollLock", 0xff14, "Scroll_Lock"},
    NamedKey{"`", '`', "grave"},
    NamedKey{"-", '-', "minus"},
    NamedKey{"=", '=', "equal"},
    NamedKey{"[", '[', "bracketleft"},
    NamedKey{"]", ']', "bracketright"},
    NamedKey{"\\", '\\', "backslash"},
    NamedKey{";", ';', "semicolon"},
    NamedKey{"'", '\'', "apostrophe"},
    NamedKey{",", ',', "comma"},
    NamedKey{".", '.', "period"},
    NamedKey{"/", '/', "slash"},
};

constexpr std::uint32_t kF1 = 0xffbe;  // F1 to F35 follow one another

bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<std::uint32_t> KeysymOf(std::string_view name) {
  if (name.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(name[0]);
    // Letters are named by their capital and grabbed by the lower-case
    // symbol the key gives without Shift.
    if (std::isalpha(c)) return static_cast<std::uint32_t>(std::tolower(c));
    if (std::isdigit(c)) return c;
  }
  if ((name[0] == 'F' || name[0] == 'f') && name.size() <= 3) {
    int number = 0;
    for (char c : name.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (name[1] == '0' || number < 1 || number > 35) return std::nullopt;
    return kF1 + static_cast<std::uint32_t>(number - 1);
  }
  for (const NamedKey& key : kNamedKeys) {
    if (SameLetters(key.name, name)) return key.keysym;
  }
  return std::nullopt;
}

}  // namespace

std::optional<KeyCombination> ParseKeyCombination(std::string_view text) {
  KeyCombination combination;
  // Modifiers end with '+'; what follows the last of them is the key, so a
  // key is never read as a modifier.
  while (true) {
    const std::size_t plus = text.find('+');
    if (plus == std::string_view::npos || plus == 0) break;
    const std::string_view word = text.substr(0, plus);
    bool* flag = nullptr;
    if (SameLetters(word, "Ctrl")) {
      flag = &combination.ctrl;
    } else if (SameLetters(word, "Shift")) {
      flag = &combination.shift;
    } else if (SameLetters(word, "Alt")) {
      flag = &combination.alt;
    } else if (SameLetters(word, "Meta")) {
      flag = &combination.meta;
    } else {
      return std::nullopt;
    }
    if (*flag) return std::nullopt;  // a modifier named twice
    *flag = true;
    text.remove_prefix(plus + 1);
  }
  // "+" is a shifted symbol, as "!" is: the key that gives it has another name.
  if (text.empty() || text == "+") return std::nullopt;
  const std::optional<std::uint32_t> keysym = KeysymOf(text);
  if (!keysym) return std::nullopt;
  combination.keysym = *keysym;
  return combination;
}

std::string TriggerText(const KeyCombination& combination) {
  std::string text;
  if (combination.ctrl) text += "CTRL+";
  if (combination.alt) text += "ALT+";
  if (combination.shift) text += "SHIFT+";
  if (combination.meta) text += "LOGO+";
  const std::uint32_t keysym = combination.keysym;
  if (keysym >= kF1 && keysym < kF1 + 35) return text + "F" + std::to_string(keysym - kF1 + 1);
  if ((keysym >= 'a' && keysym <= 'z') || (keysym >= '0' && keysym <= '9')) {
    return text + static_cast<char>(keysym);
  }
  for (const NamedKey& key : kNamedKeys) {
    if (key.keysym == keysym) return text + std::string(key.keysymName);
  }
  return {};
}

}  // namespace platform::hotkeys
