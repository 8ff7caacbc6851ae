#pragma once

#include <QLineEdit>
#include <functional>
#include <string>

namespace platform::ui {

// A box that records the key combination pressed in it, as the hot-key
// control of a dialog does: it shows the modifiers while they are held and
// keeps the combination once a key comes with them. Backspace or Delete
// alone empties it ("なし"); Tab moves on as in any box. Only combinations a
// hot key can be are kept: with Ctrl, Alt or Meta (the Windows logo key), or
// a function key F1 to F35 with any modifiers, of a key that
// platform::hotkeys::ParseKeyCombination knows; others leave the box as it was.
//
// The combination is read and set as text in Qt's portable form
// ("Ctrl+Shift+F9"), empty for none.
class HotKeyEdit : public QLineEdit {
 public:
  explicit HotKeyEdit(QWidget* parent);

  std::string combination() const { return combination_; }
  void SetCombination(const std::string& combination);
  // Told when the box loses the focus, with the combination it kept.
  void OnLeft(std::function<void()> handler) { leftHandler = std::move(handler); }

  // Whether a key `key` (a Qt::Key) with `modifiers` may be a hot key, and
  // its text when it may (empty when not).
  static std::string CombinationText(int key, Qt::KeyboardModifiers modifiers);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ShowCombination();
  void ShowHeld(Qt::KeyboardModifiers modifiers);

  std::string combination_;
  bool building = false;  // modifiers held since the last kept combination
  std::function<void()> leftHandler;
};

}  // namespace platform::ui
