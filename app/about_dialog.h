#pragma once

#include "platform/ui/dialog.h"

namespace glimmerbox {

// The about box (dialog 100): the icon, the version and the JPEG library's
// acknowledgement; OK closes it.
class AboutDialog : public platform::ui::Dialog {
 public:
  AboutDialog();
};

}  // namespace glimmerbox
