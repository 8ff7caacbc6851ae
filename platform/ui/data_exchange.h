#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform::ui {

class Dialog;

// Moves values between a dialog's controls and the fields behind them, one
// call per field in the dialog's fixed order. Saving reads the controls into
// the fields with validation; loading writes the fields into the controls.
//
// The first field that fails while saving shows its message, takes the focus
// with its whole text selected, and stops the exchange: every later call does
// nothing, so later fields keep their values.
class DataExchange {
 public:
  enum class Direction { kLoad, kSave };

  DataExchange(Dialog& dialog_, Direction direction_) : dialog(dialog_), direction(direction_) {}

  bool saving() const { return direction == Direction::kSave; }
  bool failed() const { return failed_; }

  // Numbers in edits. A text that is not a number leaves the field as it was.
  void Int(int id, std::int32_t& field);
  void UInt(int id, std::uint32_t& field);
  // Checks, when saving, the number just read from edit `id`. A number
  // outside [min, max] stays in the field and fails the exchange. Once the
  // session is ending (nobody can correct it) the field gets back the value
  // it had before this exchange, and the exchange goes on with the next one.
  void Range(int id, std::int32_t& field, std::int32_t min, std::int32_t max);
  void Range(int id, std::uint32_t& field, std::uint32_t min, std::uint32_t max);
  // The text of any control, UTF-8. A field whose bytes are not UTF-8 keeps
  // them when read back while the control still shows what it was given.
  void Text(int id, std::string& field);
  // Reading gives 1 when the box is checked, 0 otherwise. Loading first
  // resets a value outside 0..2 to 0 and checks the box only for 1.
  void Check(int id, int& field);
  // The index of the checked button in the group starting at `firstId`, -1
  // when none is; loading checks exactly the button with that index.
  void Radio(int firstId, int& field);
  // The selected item of a drop-down list, -1 when none is.
  void ComboIndex(int id, int& field);
  // The key combination of a hot-key box, as text ("Ctrl+Shift+F9"), empty
  // for none.
  void HotKey(int id, std::string& field);

 private:
  bool Active() const { return !failed_; }
  void Fail(int id, const std::string& message);

  Dialog& dialog;
  Direction direction;
  bool failed_ = false;
  // Puts back the field the last number was read into (session ending only).
  int lastNumberId = 0;
  std::function<void()> restoreLastNumber;
};

}  // namespace platform::ui
