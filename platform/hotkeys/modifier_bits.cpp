/*
 * Turns an X server's modifier map into the masks a key grab needs. BitsFromModifierMap finds the
 * bit of each movable modifier, ChordMask builds one mask from a combination through those bits,
 * and LockMasks lists the lock masks to be OR-ed onto that chord. Nothing is kept between calls,
 * so bits taken from an old map must be computed again after the map changes.
 */
#include "platform/hotkeys/modifier_bits.h"

#include <algorithm>

namespace platform::hotkeys {

namespace {

constexpr std::uint32_t kAltL = 0xffe9, kAltR = 0xffea;
constexpr std::uint32_t kSuperL = 0xffeb, kSuperR = 0xffec;
constexpr std::uint32_t kNumLock = 0xff7f, kScrollLock = 0xff14;

}  // namespace

ModifierBits BitsFromModifierMap(
    const std::array<std::vector<std::uint32_t>, 8>& keysymsOfModifier) {
  ModifierBits bits;
  // Only Mod1 to Mod5 move; the first modifier holding a key wins, as Qt
  // and the toolkits read the map.
  for (int modifier = 3; modifier < 8; ++modifier) {
    // Modifier n is bit n of a mask: Mod1 (3) gives 0x08, Mod4 (6) gives 0x40.
    const std::uint16_t bit = static_cast<std::uint16_t>(1u << modifier);
    const std::vector<std::uint32_t>& keysyms = keysymsOfModifier[static_cast<size_t>(modifier)];
    const auto has = [&](std::uint32_t a, std::uint32_t b) {
      return std::find(keysyms.begin(), keysyms.end(), a) != keysyms.end() ||
             std::find(keysyms.begin(), keysyms.end(), b) != keysyms.end();
    };
    if (bits.alt == 0 && has(kAltL, kAltR)) bits.alt = bit;
    if (bits.meta == 0 && has(kSuperL, kSuperR)) bits.meta = bit;
    if (bits.numLock == 0 && has(kNumLock, kNumLock)) bits.numLock = bit;
    if (bits.scrollLock == 0 && has(kScrollLock, kScrollLock)) bits.scrollLock = bit;
  }
  return bits;
}

std::optional<std::uint16_t> ChordMask(const KeyCombination& combination,
                                       const ModifierBits& bits) {
  std::uint16_t mask = 0;
  if (combination.shift) mask |= ModifierBits::kShift;
  if (combination.ctrl) mask |= ModifierBits::kControl;
  if (combination.alt) {
    // Going on with a zero bit would drop Alt silently, and Alt+F9 would become the mask of plain
    // F9.
    if (bits.alt == 0) return std::nullopt;
    mask |= bits.alt;
  }
  if (combination.meta) {
    if (bits.meta == 0) return std::nullopt;
    mask |= bits.meta;
  }
  return mask;
}

std::vector<std::uint16_t> LockMasks(const ModifierBits& bits, std::uint16_t chord) {
  std::vector<std::uint16_t> locks;
  for (std::uint16_t bit : {ModifierBits::kCapsLock, bits.numLock, bits.scrollLock}) {
    if (bit != 0 && (bit & chord) == 0 &&
        std::find(locks.begin(), locks.end(), bit) == locks.end()) {
      locks.push_back(bit);
    }
  }
  std::vector<std::uint16_t> masks;
  // Each number counts as a set of locks: with 0x02 and 0x10 the masks are 0, 0x02, 0x10 and 0x12.
  // Without locks the single mask 0 remains.
  for (unsigned subset = 0; subset < (1u << locks.size()); ++subset) {
    std::uint16_t mask = 0;
    for (size_t i = 0; i < locks.size(); ++i) {
      if (subset & (1u << i)) mask |= locks[i];
    }
    masks.push_back(mask);
  }
  return masks;
}

}  // namespace platform::hotkeys
