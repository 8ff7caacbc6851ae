/*
 * Supplies the numbering controls for a page that holds a NumberingGroup: their layout, the list
 * of those that follow the sequential switch, and the folder choice. The group carries only
 * control ids; the values stay with the page and its data exchange.
 */
#include "app/pages/numbering_group.h"

#include "platform/ui/file_dialogs.h"
#include "resources/catalogue/texts.h"

namespace glimmerbox {

using platform::ui::ControlKind;
using platform::ui::kNoId;
namespace style = platform::ui::style;

std::vector<platform::ui::ControlSpec> NumberingGroup::Controls(const Look& look) const {
  // Automatic pairing ties a spin to the control just before it, so counterSpin must stay directly
  // after counterEdit in the list below.
  constexpr unsigned kSpinStyles = style::kAutoBuddy | style::kSetBuddyInt | style::kArrowKeys;
  return {
      {kNoId, ControlKind::kGroupBox, "", 0, 5, 140, look.boxHeight, 0},
      {sequentialCheck, ControlKind::kCheckBox, texts::kSequentialNames, 5, 5, 74, 10, 0},
      {kNoId, ControlKind::kStatic, texts::kFolder, 5, 15, 25, 10, 0},
      {folderEdit, ControlKind::kEdit, "", 5, 25, 115, 15, style::kAutoHScroll},
      {browseButton, ControlKind::kPushButton, texts::kBrowse, 120, 25, 15, 15, look.browseStyles},
      {subfolderCheck, ControlKind::kCheckBox, texts::kSubfolders, 5, 45, 122, 10, 0},
      {kNoId, ControlKind::kStatic, texts::kPrefix, 40, 60, 40, 10, 0},
      {prefixEdit, ControlKind::kEdit, "", 40, 70, 40, 15, style::kAutoHScroll},
      {kNoId, ControlKind::kStatic, texts::kSixDigits, 95, 60, 35, 10, 0},
      {counterEdit, ControlKind::kEdit, "", 90, 70, 36, 15, look.counterStyles},
      {counterSpin, ControlKind::kUpDown, "", 126, 70, 10, 15, kSpinStyles},
  };
}

std::vector<int> NumberingGroup::NamingControls() const {
  return {folderEdit, browseButton, prefixEdit, subfolderCheck, counterEdit, counterSpin};
}

void NumberingGroup::BrowseForFolder(platform::ui::Dialog& page, std::string& folder) {
  // Typed edits are read first, since the UpdateData(false) after a choice rewrites the page's
  // controls and would discard them. `folder` must be a string the page's exchange shows, or the
  // choice would not appear.
  page.UpdateData(true);
  if (platform::ui::BrowseForFolder(&page, &folder)) page.UpdateData(false);
}

}  // namespace glimmerbox
