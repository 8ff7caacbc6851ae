/*
 * Grabs hot keys on the root window and turns the server's key events into presses. SetKeys stores
 * the texts and calls Grabs, which reads the keyboard into a KeyboardMap, finds each key's
 * keycodes and chord, and grabs them with the possible lock masks. The socket notifier then runs
 * ReadEvents, which passes presses to KeyPressed and runs Grabs again when the keyboard mapping
 * changes. `grabs`, `lockMask` and `down` belong to one round of grabs and are renewed together.
 */
#include "platform/hotkeys/x11_hot_keys.h"

#include <QSocketNotifier>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <optional>

#include "platform/hotkeys/key_combination.h"
#include "platform/hotkeys/modifier_bits.h"

namespace platform::hotkeys {

namespace {

// XCB allocates replies and errors with malloc and leaves them to the caller to free. A null reply
// makes an empty pointer, which the callers test for.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T>
Reply<T> Own(T* reply) {
  return Reply<T>(reply, &std::free);
}

constexpr std::uint8_t kBadAccess = 10;
constexpr std::uint16_t kModifierBitsMask = 0xff;  // the state's other bits are buttons

// The server's keyboard: the symbols of every key and where the modifiers are.
class KeyboardMap {
 public:
  // Waits for two replies from the server. The symbols have to be read first, since the modifier
  // loop looks keycodes up in them. If no symbols arrive, perKeycode stays 0, KeycodesOf finds
  // nothing and the keys end as kUnusable.
  explicit KeyboardMap(xcb_connection_t* connection) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    minKeycode = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    if (Reply<xcb_get_keyboard_mapping_reply_t> mapping = Own(xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count),
            nullptr))) {
      perKeycode = mapping->keysyms_per_keycode;
      const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
      symbols.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(mapping.get()));
    }
    std::array<std::vector<std::uint32_t>, 8> keysymsOfModifier;
    if (Reply<xcb_get_modifier_mapping_reply_t> modifiers = Own(xcb_get_modifier_mapping_reply(
            connection, xcb_get_modifier_mapping(connection), nullptr))) {
      const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(modifiers.get());
      const int perModifier = modifiers->keycodes_per_modifier;
      for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
          // The reply is a flat table of eight rows: with four keycodes per modifier, Mod1 (3) has
          // entries 12 to 15. A zero entry is an unused slot.
          const xcb_keycode_t keycode = keycodes[modifier * perModifier + i];
          if (keycode == 0) continue;
          for (int column = 0; column < perKeycode; ++column) {
            keysymsOfModifier[static_cast<size_t>(modifier)].push_back(Symbol(keycode, column));
          }
        }
      }
    }
    bits = BitsFromModifierMap(keysymsOfModifier);
  }

  // The keys whose unshifted symbol is `keysym`; else those that give it
  // in another column.
  std::vector<xcb_keycode_t> KeycodesOf(std::uint32_t keysym) const {
    std::vector<xcb_keycode_t> found;
    // The search stops after the first column with a match, but goes through all keys of that
    // column. On a French layout, "1" isn't in column 0, where its key has "&", and is found in
    // column 1.
    for (int column = 0; column < perKeycode && found.empty(); ++column) {
      for (size_t key = 0; perKeycode > 0 && key < symbols.size() / perKeycode; ++key) {
        const xcb_keycode_t keycode = static_cast<xcb_keycode_t>(minKeycode + key);
        if (Symbol(keycode, column) == keysym) found.push_back(keycode);
      }
    }
    return found;
  }

  const ModifierBits& modifierBits() const { return bits; }

 private:
  std::uint32_t Symbol(xcb_keycode_t keycode, int column) const {
    // With a minimum keycode of 8 and 7 symbols a key, keycode 10 in column 1 is at 2 * 7 + 1 =
    // 15. Places outside the table give 0.
    const size_t at = static_cast<size_t>(keycode - minKeycode) * perKeycode + column;
    return keycode >= minKeycode && at < symbols.size() ? symbols[at] : 0;
  }

  int minKeycode = 8;
  int perKeycode = 0;
  std::vector<xcb_keysym_t> symbols;
  ModifierBits bits;
};

}  // namespace

std::unique_ptr<X11HotKeys> X11HotKeys::Open(const char* display) {
  xcb_connection_t* connection = xcb_connect(display, nullptr);
  if (xcb_connection_has_error(connection)) {
    // xcb_connect returns an object even on failure, and that object must be released too.
    xcb_disconnect(connection);
    return nullptr;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  return std::unique_ptr<X11HotKeys>(new X11HotKeys(connection, screen->root));
}

X11HotKeys::X11HotKeys(xcb_connection_t* connection_, xcb_window_t root_)
    : connection(connection_), root(root_) {
  notifier =
      std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection), QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] { ReadEvents(); });
}

X11HotKeys::~X11HotKeys() {
  // The notifier goes first, so that it no longer watches the descriptor when the connection
  // closes.
  notifier.reset();
  UngrabAll();
  xcb_disconnect(connection);
}

// Unlike the portal's keys, these are settled on return, because Grabs waits for the server's
// answers.
std::vector<HotKeyState> X11HotKeys::SetKeys(const std::vector<std::string>& keys_) {
  keys = keys_;
  Grabs();
  return states;
}

void X11HotKeys::UngrabAll() {
  for (const Grab& grab : grabs) xcb_ungrab_key(connection, grab.keycode, root, grab.grabbed);
  grabs.clear();
  // A key left in the list would have its next press taken for a repeat, and its release may not
  // arrive once the grab is gone.
  down.clear();
  xcb_flush(connection);
}

// Builds the grabs afresh from `keys`. The old ones are released first, by the keycodes they were
// made with, as a new mapping may give other keycodes.
void X11HotKeys::Grabs() {
  UngrabAll();
  const KeyboardMap keyboard(connection);
  const ModifierBits& bits = keyboard.modifierBits();
  // A lock key that shares a bit with Alt or Meta counts as that modifier.
  lockMask = static_cast<std::uint16_t>((ModifierBits::kCapsLock | bits.numLock | bits.scrollLock) &
                                        ~(bits.alt | bits.meta));
  states.assign(keys.size(), HotKeyState::kNone);
  std::vector<KeyCombination> taken;  // by the keys before, to find a repeated one
  for (size_t index = 0; index < keys.size(); ++index) {
    if (keys[index].empty()) continue;
    const std::optional<KeyCombination> combination = ParseKeyCombination(keys[index]);
    const std::optional<std::uint16_t> chord =
        combination ? ChordMask(*combination, bits) : std::nullopt;
    const std::vector<xcb_keycode_t> keycodes =
        combination ? keyboard.KeycodesOf(combination->keysym) : std::vector<xcb_keycode_t>{};
    if (!chord || keycodes.empty()) {
      states[index] = HotKeyState::kUnusable;
      continue;
    }
    // The server lets one client grab the same key twice without an error, so repeats have to be
    // found here. KeyPressed stops at the first matching grab, and the second key would look
    // active but never report.
    if (std::find(taken.begin(), taken.end(), *combination) != taken.end()) {
      states[index] = HotKeyState::kDuplicate;
      continue;
    }
    // Noted before the grab is tried: a repeat counts as kDuplicate even when the first turns out
    // to be kTaken.
    taken.push_back(*combination);
    // Each mask asked for at once; the answers are read after.
    std::vector<std::pair<Grab, xcb_void_cookie_t>> asked;
    for (xcb_keycode_t keycode : keycodes) {
      // For Ctrl (0x04) with CapsLock 0x02 and NumLock 0x10, the grabbed masks are 0x04, 0x06,
      // 0x14 and 0x16, for each keycode.
      for (std::uint16_t lock : LockMasks(bits, *chord)) {
        const Grab grab{keycode, static_cast<std::uint16_t>(*chord | lock), *chord,
                        static_cast<int>(index)};
        asked.emplace_back(grab, xcb_grab_key_checked(connection, 1, root, grab.grabbed, keycode,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
      }
    }
    bool refused = false;
    bool otherError = false;
    std::vector<Grab> made;
    // A null error means the grab was made. The loop goes on after a failure, so that `made` holds
    // every grab that has to be undone.
    for (const auto& [grab, cookie] : asked) {
      if (Reply<xcb_generic_error_t> error = Own(xcb_request_check(connection, cookie))) {
        (error->error_code == kBadAccess ? refused : otherError) = true;
      } else {
        made.push_back(grab);
      }
    }
    if (refused || otherError) {
      // Half a hot key (some lock states only) would work at random: none of it.
      for (const Grab& grab : made) xcb_ungrab_key(connection, grab.keycode, root, grab.grabbed);
      states[index] = refused ? HotKeyState::kTaken : HotKeyState::kUnusable;
      continue;
    }
    grabs.insert(grabs.end(), made.begin(), made.end());
    states[index] = HotKeyState::kActive;
  }
  // Ungrabs of keys just given up have no reply to wait for and may still sit in the output
  // buffer.
  xcb_flush(connection);
}

void X11HotKeys::ReadEvents() {
  // Takes everything XCB has ready: the notifier watches the socket and doesn't fire for events
  // already read into memory. Having the queue at hand also lets a release look at the event after
  // it.
  std::deque<Reply<xcb_generic_event_t>> events;
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) events.push_back(Own(event));
  bool remap = false;
  while (!events.empty()) {
    Reply<xcb_generic_event_t> event = std::move(events.front());
    events.pop_front();
    // The top bit only marks an event sent by a client's SendEvent; the type is in the rest.
    switch (event->response_type & 0x7f) {
      case XCB_KEY_PRESS: {
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
        KeyPressed(press->detail, press->state);
        break;
      }
      case XCB_KEY_RELEASE: {
        const auto* release = reinterpret_cast<const xcb_key_release_event_t*>(event.get());
        // The server's auto-repeat sends a release and a press at one time:
        // the key was never let go.
        if (!events.empty() && (events.front()->response_type & 0x7f) == XCB_KEY_PRESS) {
          const auto* next = reinterpret_cast<const xcb_key_press_event_t*>(events.front().get());
          if (next->detail == release->detail && next->time == release->time) {
            // Dropping both events keeps the keycode in `down`, so the repeat isn't reported as a
            // new press.
            events.pop_front();
            break;
          }
        }
        down.erase(std::remove(down.begin(), down.end(), release->detail), down.end());
        break;
      }
      case XCB_MAPPING_NOTIFY: {
        const auto* mapping = reinterpret_cast<const xcb_mapping_notify_event_t*>(event.get());
        if (mapping->request != XCB_MAPPING_POINTER) remap = true;
        break;
      }
      default:
        break;
    }
  }
  // Done once after the queue is empty, however many mapping events it held. Presses queued along
  // with them are thus matched against the grabs they were made under.
  if (remap) {
    const std::vector<HotKeyState> before = states;
    Grabs();
    if (states != before) StatesChanged();
  }
}

void X11HotKeys::KeyPressed(xcb_keycode_t keycode, std::uint16_t state) {
  // With NumLock on 0x10 and lockMask 0x12, Ctrl pressed under NumLock arrives as 0x14 and becomes
  // 0x04, the chord stored in the grab.
  const std::uint16_t chord = state & kModifierBitsMask & static_cast<std::uint16_t>(~lockMask);
  for (const Grab& grab : grabs) {
    if (grab.keycode != keycode || grab.chord != chord) continue;
    if (std::find(down.begin(), down.end(), keycode) != down.end()) return;  // held: a repeat
    down.push_back(keycode);
    // Nothing in the loop may run after this call: a handler that sets new keys would rebuild
    // `grabs` under it.
    Pressed(grab.index);
    return;
  }
}

}  // namespace platform::hotkeys
