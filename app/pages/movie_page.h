#pragma once

#include <functional>
#include <string>
#include <utility>

#include "app/pages/numbering_group.h"
#include "app/pages/page.h"

namespace glimmerbox {

// The movie settings tab: how generated movie names are made, the video
// compressor, the frame rate, and the two sound buttons. (dialog 130)
// Its controls show the settings store's fields of the same names.
class MoviePage : public Page {
 public:
  static constexpr int kSubfolderCheck = 1093;
  static constexpr int kSoundSourceButton = 1070;
  static constexpr int kCounterEdit = 1013;
  static constexpr int kPrefixEdit = 1012;
  static constexpr int kBrowseButton = 1010;
  static constexpr int kFolderEdit = 1009;
  static constexpr int kCounterSpin = 1014;
  static constexpr int kFrameRateEdit = 1045;
  static constexpr int kCompressorLabel = 1048;
  static constexpr int kCompressorButton = 1027;
  static constexpr int kSequentialCheck = 1054;
  static constexpr int kSoundFormatButton = 1076;
  static constexpr NumberingGroup kNumbering{kSequentialCheck, kFolderEdit, kBrowseButton,
                                             kSubfolderCheck,  kPrefixEdit, kCounterEdit,
                                             kCounterSpin};

  MoviePage();

  bool InitPage() override;

  // Where the compressor choice learns the name typed for the next movie (the
  // movie bar's box, as it stands); the main dialog connects it.
  void SetTypedNameSource(std::function<std::string()> typedName_) {
    typedName = std::move(typedName_);
  }

  // The next generated movie name into `name` (see MakeSequentialName).
  bool MakeSequentialName(std::string& name);
  std::string compressorLabel;

 protected:
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  void OnOK() override {}
  void OnCancel() override {}

 private:
  // Enables the naming controls by the sequential flag, read from the
  // controls first (with validation) when asked.
  void ApplyEnabling(bool readControls);
  void ShowCompressorName();
  void OnSequentialClicked();
  void OnBrowse();
  void OnChooseCompressor();
  void OnSoundSource();
  void OnSoundFormat();

  std::function<std::string()> typedName;
};

}  // namespace glimmerbox
