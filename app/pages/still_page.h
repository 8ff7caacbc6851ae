#pragma once

#include <cstdint>
#include <string>

#include "app/pages/numbering_group.h"
#include "app/pages/page.h"
#include "app/settings_table.h"

namespace glimmerbox {

// The still settings tab: how generated still names are made, the file type,
// the JPEG quality and the shutter sound. (dialog 149) Fields carry the names
// of the settings they hold; the still bar reads them at every still.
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
  bool StoreSettings() override;

  // The next generated still name into `name` (see MakeSequentialName):
  // ".bmp" for file type 0, ".jpg" for any other.
  bool MakeSequentialName(std::string& name);
  // The quality a JPEG still is written with: the page's value, or the
  // nearest of 0..100 when the settings file held one outside (the JPEG
  // writer refuses those, and the still would be lost without a word).
  int JpegQualityForStill() const;

  // Enables the naming controls when CheckSeqStillFile is on.
  void UpdateSequentialControls();

  int CheckSeqStillFile = 0;
  std::uint32_t SeqStillFileCount = 0;
  std::string SeqStillFileDir;
  std::string SeqStillFilePrefix;
  int SeqStillFileType = -1;  // 0 BMP, 1 JPEG, -1 neither button checked
  std::uint32_t JpegQuality = setting::kJpegQuality.defaultNumber;
  int CheckShutterWav = 0;
  int CheckStillFileSubDir = 0;

 protected:
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  void OnOK() override {}
  void OnCancel() override {}

 private:
  void OnSequentialClicked();
  void OnBrowseStillFolder();
};

}  // namespace glimmerbox
