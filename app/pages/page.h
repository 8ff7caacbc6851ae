#pragma once

#include "platform/ui/dialog.h"
#include "platform/ui/dialog_template.h"

namespace glimmerbox {

// A child dialog of the main dialog: a page on a tab or a bar on the main tab.
// InitPage runs once after the settings are loaded; StoreSettings once while
// the program closes. The controls are bound to the settings store's fields,
// so storing is reading the controls a last time.
class Page : public platform::ui::Dialog {
 public:
  using platform::ui::Dialog::Dialog;
  virtual bool InitPage() { return true; }
  bool StoreSettings() {
    UpdateData(true);
    return true;
  }
};

// The frame of the movie and still bars on the main tab: the file name box,
// with room for the bar's toolbar on its left.
inline platform::ui::Template FileNameBarTemplate(int fileNameEditId) {
  platform::ui::Template t;
  t.width = 140;
  t.height = 36;
  t.child = true;
  t.controls = {platform::ui::ControlSpec{fileNameEditId, platform::ui::ControlKind::kEdit, "", 15,
                                          2, 124, 14, platform::ui::style::kAutoHScroll}};
  return t;
}

}  // namespace glimmerbox
