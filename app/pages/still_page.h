#pragma once

#include <string>

#include "app/pages/numbering_group.h"
#include "app/pages/page.h"

namespace glimmerbox {

// The still settings tab: how generated still names are made, the file type,
// the JPEG quality and the shutter sound. (dialog 149) Its controls show the
// settings store's fields of the same names; the still bar reads them at every
// still.
class StillPage : public Page {
 public:
  static constexpr int kSequentialCheck = 1062;
  static constexpr int kFolderEdit = 1056;
  static constexpr int kBrowseButton = 1058;
  static constexpr int kSubfolderCheck = 1094;
  static constexpr int kPrefixEdit = 1059;
  static constexpr int kCounterEdit = 1063;
  static constexpr int kCounterSpin = 1061;
  static constexpr int kBmpRadio = 1064;
  static constexpr int kJpegRadio = 1065;
  static constexpr int kQualityEdit = 1066;
  static constexpr int kQualitySpin = 1067;
  static constexpr int kShutterCheck = 1075;
  static constexpr NumberingGroup kNumbering{kSequentialCheck, kFolderEdit, kBrowseButton,
                                             kSubfolderCheck,  kPrefixEdit, kCounterEdit,
                                             kCounterSpin};

  StillPage();

  bool InitPage() override;

  // The next generated still name into `name` (see MakeSequentialName):
  // ".bmp" for file type 0, ".jpg" for any other.
  bool MakeSequentialName(std::string& name);
  // The quality a JPEG still is written with: the page's value, or the
  // nearest of 0..100 when the settings file held one outside (the JPEG
  // writer refuses those, and the still would be lost without a word).
  static int JpegQualityForStill();

  // Enables the naming controls when CheckSeqStillFile is on. SeqStillFileType
  // is 0 for BMP, 1 for JPEG, and reads as -1 when neither button is checked.
  void UpdateSequentialControls();

 protected:
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  void OnOK() override {}
  void OnCancel() override {}

 private:
  void OnSequentialClicked();
  void OnBrowseStillFolder();
};

}  // namespace glimmerbox
