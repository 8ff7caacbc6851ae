#include "app/sound_format_dialog.h"

#include <QComboBox>
#include <array>

#include "resources/catalogue/texts.h"
#include "sound/sound_format.h"

namespace glimmerbox {

namespace {

using platform::ui::ControlKind;
using platform::ui::kNoId;
namespace style = platform::ui::style;

// The rates in the order of the list; a rate's index is its list entry.
constexpr const std::array<int, 9>& kRates = kSamplingRates;

platform::ui::Template SoundFormatTemplate() {
  platform::ui::Template t;
  t.width = 187;
  t.height = 79;
  t.caption = texts::kSoundFormatCaption;
  t.controls = {
      {platform::ui::kIdOk, ControlKind::kPushButton, texts::kOk, 130, 7, 50, 14, style::kDefault},
      {platform::ui::kIdCancel, ControlKind::kPushButton, texts::kCancelShort, 130, 24, 50, 14, 0},
      {kNoId, ControlKind::kGroupBox, texts::kChannels, 5, 5, 120, 25, 0},
      {SoundFormatDialog::kMonoRadio, ControlKind::kRadioButton, texts::kMono, 15, 15, 31, 10,
       style::kGroup},
      {SoundFormatDialog::kStereoRadio, ControlKind::kRadioButton, texts::kStereo, 70, 15, 35, 10,
       0},
      {kNoId, ControlKind::kStatic, texts::kSamplingRate, 5, 35, 55, 15, 0},
      {SoundFormatDialog::kRateList, ControlKind::kDropDownList, texts::kSamplingRateList, 65, 35,
       60, 60, 0},
      {kNoId, ControlKind::kStatic, texts::kSampleType, 5, 55, 55, 15, 0},
      {SoundFormatDialog::kTypeList, ControlKind::kDropDownList, texts::kSampleTypeList, 65, 55, 60,
       45, 0},
  };
  return t;
}

constexpr int kMonoChannels = 1;

int RateIndex(int samplesPerSec) {
  for (std::size_t i = 0; i < kRates.size(); ++i) {
    if (kRates[i] == samplesPerSec) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

SoundFormatDialog::SoundFormatDialog(SoundFormat& format_)
    : Dialog(SoundFormatTemplate()), format(format_) {}

void SoundFormatDialog::DoDataExchange(platform::ui::DataExchange& dx) {
  dx.Radio(kMonoRadio, channelChoice);
}

bool SoundFormatDialog::OnInitDialog() {
  // Anything but 1 or 2 channels checks neither button.
  const int channels = format.channels;
  channelChoice = channels == 1 || channels == 2 ? channels - 1 : -1;
  // A type's list entry is its number.
  QComboBox* types = ComboBox(kTypeList);
  const int type = static_cast<int>(format.sampleType);
  types->setCurrentIndex(type >= 0 && type < types->count() ? type : -1);
  ComboBox(kRateList)->setCurrentIndex(RateIndex(format.samplesPerSec));
  UpdateData(false);
  return true;
}

void SoundFormatDialog::OnOK() {
  UpdateData(true);
  // A list left without a choice (the value held was none of its entries)
  // keeps the value it had. Channels are different: a count other than 1 or 2
  // makes every sound movie fail, so no choice there means mono.
  format.channels = channelChoice >= 0 ? channelChoice + 1 : kMonoChannels;
  const int type = ComboBox(kTypeList)->currentIndex();
  if (type >= 0) format.sampleType = static_cast<SampleType>(type);
  const int rate = ComboBox(kRateList)->currentIndex();
  if (rate >= 0 && rate < static_cast<int>(kRates.size())) format.samplesPerSec = kRates[rate];
  EndDialog(platform::ui::kIdOk);
}

}  // namespace glimmerbox
