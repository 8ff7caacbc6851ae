#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/hotkeys/key_combination.h"

namespace platform::hotkeys {

// Where the X server's modifier map puts the modifiers that move: Alt, Meta
// (the Super keys) and the lock keys NumLock and ScrollLock each sit on one
// of Mod1 to Mod5, or on none. Shift, CapsLock (Lock) and Control have fixed
// bits.
struct ModifierBits {
  static constexpr std::uint16_t kShift = 1u << 0;
  static constexpr std::uint16_t kCapsLock = 1u << 1;
  static constexpr std::uint16_t kControl = 1u << 2;

  std::uint16_t alt = 0;
  std::uint16_t meta = 0;
  std::uint16_t numLock = 0;
  std::uint16_t scrollLock = 0;
};

// The bits, from the keysyms of the keys on each of the eight modifiers
// (0 Shift, 1 Lock, 2 Control, 3 to 7 Mod1 to Mod5).
ModifierBits BitsFromModifierMap(
    const std::array<std::vector<std::uint32_t>, 8>& keysymsOfModifier);

// The modifier mask a combination is pressed with; none when one of its
// modifiers is on no modifier bit of this server.
std::optional<std::uint16_t> ChordMask(const KeyCombination& combination, const ModifierBits& bits);

// Every mask of lock keys that may be on while a hot key is pressed (CapsLock,
// NumLock, ScrollLock as the server maps them, each subset once), starting
// with none: a passive grab matches one exact mask, so a hot key is grabbed
// once with each. A lock key on a bit that `chord` uses, or on no bit, adds
// nothing.
std::vector<std::uint16_t> LockMasks(const ModifierBits& bits, std::uint16_t chord);

}  // namespace platform::hotkeys
