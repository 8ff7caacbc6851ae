/*
 * Turns key presses into the text of one hot-key combination and shows it in a read-only line
 * edit. A press clears the combination, shows the modifiers held, or replaces the combination once
 * CombinationText accepts the key. Letting go of the modifiers or losing the focus brings the kept
 * combination back on show. `building` tells a release whether held modifiers are being shown, so
 * that releases after an accepted press change nothing.
 */
#include "platform/ui/hot_key_edit.h"

#include <QKeyEvent>
#include <QKeySequence>

#include "platform/hotkeys/key_combination.h"
#include "resources/catalogue/texts.h"

namespace platform::ui {

namespace {

constexpr Qt::KeyboardModifiers kChordModifiers =
    Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
// Masking with this drops flags such as Qt::KeypadModifier, which would otherwise pass for a held
// modifier.
constexpr Qt::KeyboardModifiers kAllModifiers = kChordModifiers | Qt::ShiftModifier;

bool IsModifierKey(int key) {
  return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
         key == Qt::Key_Meta || key == Qt::Key_Super_L || key == Qt::Key_Super_R ||
         key == Qt::Key_AltGr || key == Qt::Key_Hyper_L || key == Qt::Key_Hyper_R;
}

bool IsFunctionKey(int key) { return key >= Qt::Key_F1 && key <= Qt::Key_F35; }

}  // namespace

HotKeyEdit::HotKeyEdit(QWidget* parent) : QLineEdit(parent) {
  // Typed keys make the combination; the text is never edited as text.
  setReadOnly(true);
  setContextMenuPolicy(Qt::NoContextMenu);
  ShowCombination();
}

std::string HotKeyEdit::CombinationText(int key, Qt::KeyboardModifiers modifiers) {
  modifiers &= kAllModifiers;
  if (key == 0 || key == Qt::Key_unknown || IsModifierKey(key)) return {};
  // Shift does not count as a chord, since Shift+A is plain typing: it fails here, while Ctrl+A,
  // F9 and Shift+F9 go on.
  if (!(modifiers & kChordModifiers) && !IsFunctionKey(key)) return {};
  const QKeySequence sequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key)));
  std::string text = sequence.toString(QKeySequence::PortableText).toStdString();
  // Only what the hot keys can find on a keyboard ("Ctrl+Shift+!" they cannot).
  if (!platform::hotkeys::ParseKeyCombination(text)) return {};
  return text;
}

void HotKeyEdit::SetCombination(const std::string& combination) {
  // The text is kept as given, without the checks of CombinationText, so the caller must pass the
  // portable form or an empty string.
  combination_ = combination;
  ShowCombination();
}

void HotKeyEdit::ShowCombination() {
  setText(combination_.empty() ? QString::fromUtf8(glimmerbox::texts::kFieldNone)
                               : QString::fromStdString(combination_));
}

void HotKeyEdit::ShowHeld(Qt::KeyboardModifiers modifiers) {
  modifiers &= kAllModifiers;
  if (modifiers == Qt::NoModifier) {
    ShowCombination();
    return;
  }
  // The held modifiers as the portable text writes them before a key.
  QString held =
      QKeySequence(QKeyCombination(modifiers, Qt::Key_A)).toString(QKeySequence::PortableText);
  // With Ctrl and Shift held the sequence reads "Ctrl+Shift+A"; cutting the A leaves
  // "Ctrl+Shift+".
  held.chop(1);
  setText(held);
}

void HotKeyEdit::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const Qt::KeyboardModifiers modifiers = event->modifiers() & kAllModifiers;
  // Only the bare keys clear the box; Ctrl+Delete goes on to CombinationText like other keys.
  if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && modifiers == Qt::NoModifier) {
    SetCombination({});
    return;
  }
  if (IsModifierKey(key)) {
    building = true;
    ShowHeld(modifiers);
    return;
  }
  const std::string text = CombinationText(key, modifiers);
  if (!text.empty()) {
    // The modifiers are let go after the key, and with `building` false those releases return at
    // once and leave the new text standing.
    building = false;
    combination_ = text;
    ShowCombination();
    return;
  }
  // Enter and Esc still reach the dialog; other keys do nothing here.
  if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
    event->ignore();
    return;
  }
  // A refused key such as Shift+A keeps "Shift+" on show; with no modifier held, ShowHeld puts the
  // combination back.
  building = modifiers != Qt::NoModifier;
  ShowHeld(modifiers);
}

void HotKeyEdit::keyReleaseEvent(QKeyEvent* event) {
  if (!building || !IsModifierKey(event->key())) return;
  // The event's modifiers may still hold the one let go.
  Qt::KeyboardModifiers held = event->modifiers();
  switch (event->key()) {
    case Qt::Key_Shift:
      held &= ~Qt::ShiftModifier;
      break;
    case Qt::Key_Control:
      held &= ~Qt::ControlModifier;
      break;
    case Qt::Key_Alt:
      held &= ~Qt::AltModifier;
      break;
    default:
      // The logo key can arrive as Key_Meta, Key_Super_L or Key_Super_R, so these share one case.
      held &= ~Qt::MetaModifier;
      break;
  }
  if ((held & kAllModifiers) == Qt::NoModifier) building = false;
  ShowHeld(held);
}

void HotKeyEdit::focusOutEvent(QFocusEvent* event) {
  // The focus can go while modifiers are held, and their releases then reach another widget, so
  // the display is reset here.
  building = false;
  ShowCombination();
  QLineEdit::focusOutEvent(event);
  // Runs on each loss of focus, whether or not the combination changed.
  if (leftHandler) leftHandler();
}

}  // namespace platform::ui
