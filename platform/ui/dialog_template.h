#pragma once

#include <string>
#include <vector>

namespace platform::ui {

enum class ControlKind {
  kCheckBox,      // automatic check box
  kRadioButton,   // automatic radio button; kGroup starts a new group
  kEdit,          // single-line edit
  kStatic,        // text
  kBlackRect,     // filled black rectangle
  kGrayFrame,     // sunken grey frame
  kGroupBox,      // frame with a caption, drawn behind the controls it frames
  kPushButton,    // kDefault marks the default button
  kDropDownList,  // combo box without an edit part; items in the text, one per line
  kUpDown,        // arrows stepping the number in its buddy edit
  kTabStrip,      // tabs inserted by the owner
  kHotKey,        // records a key combination (HotKeyEdit)
};

// Style flags of a control.
namespace style {
inline constexpr unsigned kGroup = 1u << 0;
inline constexpr unsigned kDefault = 1u << 1;
inline constexpr unsigned kRightAlign = 1u << 2;
inline constexpr unsigned kNumber = 1u << 3;  // remembered only: typing is not restricted
inline constexpr unsigned kAutoHScroll = 1u << 4;
inline constexpr unsigned kCenter = 1u << 5;
inline constexpr unsigned kVCenter = 1u << 6;
inline constexpr unsigned kDisabled = 1u << 7;
inline constexpr unsigned kHidden = 1u << 8;
inline constexpr unsigned kAutoBuddy = 1u << 9;     // up-down: the control before it is its buddy
inline constexpr unsigned kSetBuddyInt = 1u << 10;  // up-down: writes its position into the buddy
inline constexpr unsigned kArrowKeys = 1u << 11;    // up-down: the buddy's arrow keys step it
}  // namespace style

// Controls without an id of their own (labels, frames) use this.
inline constexpr int kNoId = -1;

// One control, with its position and size in dialog units.
struct ControlSpec {
  int id = kNoId;
  ControlKind kind = ControlKind::kStatic;
  std::string text;  // UTF-8
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  unsigned styles = 0;
};

// A dialog: its client size in dialog units, caption and controls in creation
// (and tab) order. A child dialog is a page inside another window.
struct Template {
  int width = 0;
  int height = 0;
  std::string caption;
  bool child = false;
  std::vector<ControlSpec> controls;
};

}  // namespace platform::ui
