#pragma once

#include "platform/ui/dialog.h"

namespace glimmerbox {

// Chooses mono or stereo, the sampling rate and the sample type of the next
// movies. Edits the three values in place, and only on OK. (dialog 162)
class SoundFormatDialog : public platform::ui::Dialog {
 public:
  static constexpr int kMonoRadio = 1077;
  static constexpr int kStereoRadio = 1078;
  static constexpr int kRateList = 1080;
  static constexpr int kTypeList = 1081;

  // channels 1 or 2; sampleType 0..3 (8-bit PCM, 16-bit PCM, mu-law, A-law);
  // samplesPerSec in Hz.
  SoundFormatDialog(int& channels, int& sampleType, int& samplesPerSec);

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  void OnOK() override;

 private:
  int& channels_;
  int& sampleType_;
  int& samplesPerSec_;
  int channelChoice = -1;  // 0 mono, 1 stereo, -1 neither
};

}  // namespace glimmerbox
