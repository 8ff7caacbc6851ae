#pragma once

#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/dialog_template.h"

namespace glimmerbox {

// The sequential-naming controls that the movie and still pages share, by
// their ids on one page: the on/off box, folder with its browse button, the
// thousand-block subfolder box, prefix and counter with its arrows.
struct NumberingGroup {
  int sequentialCheck;
  int folderEdit;
  int browseButton;
  int subfolderCheck;
  int prefixEdit;
  int counterEdit;
  int counterSpin;

  // How the pages' groups differ: the frame's height (a page may put more of
  // its own controls inside it) and the styles of two controls.
  struct Look {
    int boxHeight;
    unsigned browseStyles;
    unsigned counterStyles;
  };

  // The group's controls in tab order, at the top of the page, framed.
  std::vector<platform::ui::ControlSpec> Controls(const Look& look) const;

  // The controls that follow the on/off box, which generated names need.
  std::vector<int> NamingControls() const;

  // Lets the user pick the folder: the controls are read into the fields
  // first, and shown again when a folder was picked.
  static void BrowseForFolder(platform::ui::Dialog& page, std::string& folder);
};

}  // namespace glimmerbox
