#pragma once

#include "platform/ui/dialog.h"

namespace glimmerbox {

// A child dialog of the main dialog: a page on a tab or a bar on the main tab.
// InitPage runs once after the settings are loaded; StoreSettings once while
// the program closes (pages without settings keep the default).
class Page : public platform::ui::Dialog {
 public:
  using platform::ui::Dialog::Dialog;
  virtual bool InitPage() { return true; }
  virtual bool StoreSettings() { return true; }
};

}  // namespace glimmerbox
