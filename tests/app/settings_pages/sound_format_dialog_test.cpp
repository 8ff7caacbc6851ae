#include "app/sound_format_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QTimer>
#include <functional>

namespace glimmerbox {
namespace {

constexpr auto kPcm8 = SampleType::kPcm8;
constexpr auto kPcm16 = SampleType::kPcm16;
constexpr auto kMuLaw = SampleType::kMuLaw;
constexpr auto kALaw = SampleType::kALaw;

// What the open dialog shows: the checked channel button, the two lists.
struct Shown {
  bool mono;
  bool stereo;
  QString rate;  // empty: nothing selected
  QString type;
};

// Opens the dialog over `values`, lets `act` look at it and work it, and
// returns what it showed when it opened.
Shown RunDialog(SoundFormat& values, const std::function<void(SoundFormatDialog&)>& act) {
  SoundFormatDialog dialog(values);
  Shown shown{};
  QTimer::singleShot(0, &dialog, [&] {
    shown = {dialog.Button(SoundFormatDialog::kMonoRadio)->isChecked(),
             dialog.Button(SoundFormatDialog::kStereoRadio)->isChecked(),
             dialog.ComboBox(SoundFormatDialog::kRateList)->currentText(),
             dialog.ComboBox(SoundFormatDialog::kTypeList)->currentText()};
    act(dialog);
  });
  dialog.DoModal();
  return shown;
}

void PressOk(SoundFormatDialog& dialog) { dialog.Button(platform::ui::kIdOk)->click(); }

TEST(SoundFormatDialogTest, OpensOnTheHeldValues) {
  struct Case {
    const char* label;
    SoundFormat values;
    bool mono, stereo;
    const char* rate;
    const char* type;
    int channelsAfterOk;
  };
  const Case cases[] = {
      {"defaults", {2, 16000, kPcm16}, false, true, "16000Hz", "16bit PCM", 2},
      {"mono A-law 8000", {1, 8000, kALaw}, true, false, " 8000Hz", "G.711 A-Law", 1},
      {"channels outside", {3, 44100, kPcm8}, false, false, "44100Hz", "8bit PCM", 1},
      {"no channels", {0, 48000, kMuLaw}, false, false, "48000Hz", "G.711 u-Law", 1},
      // Numbers a settings file may hold that name no type.
      {"type outside", {2, 11025, SampleType{4}}, false, true, "11025Hz", "", 2},
      {"negative type", {2, 11025, SampleType{-1}}, false, true, "11025Hz", "", 2},
      {"rate outside", {1, 44000, kPcm16}, true, false, "", "16bit PCM", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SoundFormat values = c.values;
    // OK without touching anything keeps the type and the rate, also those
    // that matched none of the choices; no channel chosen gives mono, a count
    // a sound movie can be recorded with.
    const Shown shown = RunDialog(values, PressOk);
    EXPECT_EQ(shown.mono, c.mono);
    EXPECT_EQ(shown.stereo, c.stereo);
    EXPECT_EQ(shown.rate, QString::fromUtf8(c.rate));
    EXPECT_EQ(shown.type, QString::fromUtf8(c.type));
    EXPECT_EQ(values,
              (SoundFormat{c.channelsAfterOk, c.values.samplesPerSec, c.values.sampleType}));
  }
}

TEST(SoundFormatDialogTest, OkStoresTheChoicesAndCancelKeepsTheValues) {
  SoundFormat values{2, 16000, kPcm16};
  auto changeAll = [](SoundFormatDialog& dialog) {
    dialog.Button(SoundFormatDialog::kMonoRadio)->click();
    dialog.ComboBox(SoundFormatDialog::kRateList)->setCurrentIndex(8);
    dialog.ComboBox(SoundFormatDialog::kTypeList)->setCurrentIndex(2);
  };
  RunDialog(values, [&](SoundFormatDialog& dialog) {
    changeAll(dialog);
    dialog.Button(platform::ui::kIdCancel)->click();
  });
  EXPECT_EQ(values, (SoundFormat{2, 16000, kPcm16}));

  RunDialog(values, [&](SoundFormatDialog& dialog) {
    changeAll(dialog);
    PressOk(dialog);
  });
  EXPECT_EQ(values, (SoundFormat{1, 48000, kMuLaw}));

  // Reopened, it shows what was stored.
  const Shown shown = RunDialog(values, PressOk);
  EXPECT_TRUE(shown.mono);
  EXPECT_EQ(shown.rate, QStringLiteral("48000Hz"));
  EXPECT_EQ(shown.type, QStringLiteral("G.711 u-Law"));
}

TEST(SoundFormatDialogTest, EveryRateEntryStoresItsRate) {
  const int rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
  for (int index = 0; index < 9; ++index) {
    SoundFormat values{2, 16000, kPcm16};
    RunDialog(values, [&](SoundFormatDialog& dialog) {
      dialog.ComboBox(SoundFormatDialog::kRateList)->setCurrentIndex(index);
      PressOk(dialog);
    });
    EXPECT_EQ(values.samplesPerSec, rates[index]) << index;
  }
}

}  // namespace
}  // namespace glimmerbox
