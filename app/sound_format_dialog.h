#pragma once

#include "platform/ui/dialog.h"
#include "sound/sound_format.h"

namespace glimmerbox {

// Chooses mono or stereo, the sampling rate and the sample type of the next
// movies. Edits the format in place, and only on OK. (dialog 162)
class SoundFormatDialog : public platform::ui::Dialog {
 public:
  static constexpr int kMonoRadio = 1077;
  static constexpr int kStereoRadio = 1078;
  static constexpr int kRateList = 1080;
  static constexpr int kTypeList = 1081;

  // The format may hold numbers the dialog does not offer (from a settings
  // file); their control then shows no choice.
  explicit SoundFormatDialog(SoundFormat& format);

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  void OnOK() override;

 private:
  SoundFormat& format;
  int channelChoice = -1;  // 0 mono, 1 stereo, -1 neither
};

}  // namespace glimmerbox
