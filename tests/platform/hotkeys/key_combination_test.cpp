// What a hot key's text means to the X server: the key's symbol, the
// modifier mask it is pressed with, and the lock-key masks it is grabbed with.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/hotkeys/key_combination.h"
#include "platform/hotkeys/modifier_bits.h"

namespace platform::hotkeys {
namespace {

TEST(KeyCombination, TextsAsTheHotKeyBoxesWriteThem) {
  struct Case {
    const char* text;
    std::optional<KeyCombination> expected;
  };
  const Case cases[] = {
      {"Ctrl+Shift+F9", KeyCombination{.ctrl = true, .shift = true, .keysym = 0xffc6}},
      {"ctrl+shift+f10", KeyCombination{.ctrl = true, .shift = true, .keysym = 0xffc7}},
      {"Meta+Ctrl+1", KeyCombination{.ctrl = true, .meta = true, .keysym = '1'}},
      {"Alt+P", KeyCombination{.alt = true, .keysym = 'p'}},
      {"F35", KeyCombination{.keysym = 0xffe0}},
      {"F1", KeyCombination{.keysym = 0xffbe}},
      {"Ctrl+PgDown", KeyCombination{.ctrl = true, .keysym = 0xff56}},
      {"Ctrl+Print", KeyCombination{.ctrl = true, .keysym = 0xff61}},
      {"Ctrl+Space", KeyCombination{.ctrl = true, .keysym = ' '}},
      {"Ctrl+/", KeyCombination{.ctrl = true, .keysym = '/'}},
      // Not keys: nothing, a modifier alone, shifted symbols, unknown names.
      {"", std::nullopt},
      {"Ctrl+", std::nullopt},
      {"Ctrl", std::nullopt},
      {"Ctrl++", std::nullopt},
      {"Ctrl+Shift+!", std::nullopt},
      {"F36", std::nullopt},
      {"F0", std::nullopt},
      {"F09", std::nullopt},
      {"Ctrl+Ctrl+A", std::nullopt},
      {"Hyper+A", std::nullopt},
      {"Ctrl+Media Play", std::nullopt},
      {"+A", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseKeyCombination(c.text), c.expected) << c.text;
  }
}

// The modifier map of a usual keyboard (Xorg, Xvfb): Alt on Mod1, NumLock on
// Mod2, Super on Mod4, ScrollLock nowhere or on Mod5.
std::array<std::vector<std::uint32_t>, 8> UsualMap() {
  std::array<std::vector<std::uint32_t>, 8> map;
  map[0] = {0xffe1, 0xffe2};          // Shift_L, Shift_R
  map[1] = {0xffe5};                  // Caps_Lock
  map[2] = {0xffe3, 0xffe4};          // Control_L, Control_R
  map[3] = {0xffe9, 0xffe7, 0xffea};  // Alt_L, Meta_L, Alt_R
  map[4] = {0xff7f};                  // Num_Lock
  map[6] = {0xffeb, 0xffec};          // Super_L, Super_R
  return map;
}

TEST(ModifierBits, FoundWhereTheServerMapsThem) {
  ModifierBits bits = BitsFromModifierMap(UsualMap());
  EXPECT_EQ(bits.alt, 1u << 3);
  EXPECT_EQ(bits.numLock, 1u << 4);
  EXPECT_EQ(bits.meta, 1u << 6);
  EXPECT_EQ(bits.scrollLock, 0u);

  auto moved = UsualMap();
  moved[4].clear();
  moved[5] = {0xff7f};  // NumLock on Mod3
  moved[7] = {0xff14};  // ScrollLock on Mod5
  bits = BitsFromModifierMap(moved);
  EXPECT_EQ(bits.numLock, 1u << 5);
  EXPECT_EQ(bits.scrollLock, 1u << 7);
}

TEST(ModifierBits, ChordMasksAndTheLockMasksEachIsGrabbedWith) {
  const ModifierBits usual = BitsFromModifierMap(UsualMap());
  ModifierBits withScroll = usual;
  withScroll.scrollLock = 1u << 7;
  ModifierBits lockOnAlt = usual;  // a strange map: NumLock shares Alt's bit
  lockOnAlt.numLock = usual.alt;

  struct Case {
    const char* label;
    ModifierBits bits;
    KeyCombination combination;
    std::optional<std::uint16_t> chord;
    std::vector<std::uint16_t> locks;  // in any order
  };
  const Case cases[] = {
      {"Ctrl+Shift, CapsLock and NumLock",
       usual,
       KeyCombination{.ctrl = true, .shift = true, .keysym = 0xffc6},
       0x5,
       {0x0, 0x2, 0x10, 0x12}},
      {"three lock keys make eight masks",
       withScroll,
       KeyCombination{.alt = true, .keysym = 'p'},
       0x8,
       {0x0, 0x2, 0x10, 0x12, 0x80, 0x82, 0x90, 0x92}},
      {"Meta is the Super keys' bit",
       usual,
       KeyCombination{.meta = true, .keysym = 'p'},
       0x40,
       {0x0, 0x2, 0x10, 0x12}},
      {"a lock on the chord's bit adds nothing",
       lockOnAlt,
       KeyCombination{.alt = true, .keysym = 'p'},
       0x8,
       {0x0, 0x2}},
      {"no modifier: the function key alone",
       usual,
       KeyCombination{.keysym = 0xffc9},
       0x0,
       {0x0, 0x2, 0x10, 0x12}},
      {"Meta on a server without Super keys",
       ModifierBits{},
       KeyCombination{.meta = true, .keysym = 'p'},
       std::nullopt,
       {}},
  };
  for (const Case& c : cases) {
    const std::optional<std::uint16_t> chord = ChordMask(c.combination, c.bits);
    EXPECT_EQ(chord, c.chord) << c.label;
    if (!chord) continue;
    std::vector<std::uint16_t> locks = LockMasks(c.bits, *chord);
    std::vector<std::uint16_t> expected = c.locks;
    std::sort(locks.begin(), locks.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(locks, expected) << c.label;
  }
}

}  // namespace
}  // namespace platform::hotkeys
