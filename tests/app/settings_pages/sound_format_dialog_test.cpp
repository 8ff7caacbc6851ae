#include "app/sound_format_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QTimer>
#include <functional>

namespace glimmerbox {
namespace {

struct SoundValues {
  int channels;
  int sampleType;
  int samplesPerSec;
  bool operator==(const SoundValues&) const = default;
};

// What the open dialog shows: the checked channel button, the two lists.
struct Shown {
  bool mono;
  bool stereo;
  QString rate;  // empty: nothing selected
  QString type;
};

// Opens the dialog over `values`, lets `act` look at it and work it, and
// returns what it showed when it opened.
Shown RunDialog(SoundValues& values, const std::function<void(SoundFormatDialog&)>& act) {
  SoundFormatDialog dialog(values.channels, values.sampleType, values.samplesPerSec);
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
    SoundValues values;
    bool mono, stereo;
    const char* rate;
    const char* type;
    int channelsAfterOk;
  };
  const Case cases[] = {
      {"defaults", {2, 1, 16000}, false, true, "16000Hz", "16bit PCM", 2},
      {"mono A-law 8000", {1, 3, 8000}, true, false, " 8000Hz", "G.711 A-Law", 1},
      {"channels outside", {3, 0, 44100}, false, false, "44100Hz", "8bit PCM", 1},
      {"no channels", {0, 2, 48000}, false, false, "48000Hz", "G.711 u-Law", 1},
      {"type outside", {2, 4, 11025}, false, true, "11025Hz", "", 2},
      {"negative type", {2, -1, 11025}, false, true, "11025Hz", "", 2},
      {"rate outside", {1, 1, 44000}, true, false, "", "16bit PCM", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SoundValues values = c.values;
    // OK without touching anything keeps the type and the rate, also those
    // that matched none of the choices; no channel chosen gives mono, a count
    // a sound movie can be recorded with.
    const Shown shown = RunDialog(values, PressOk);
    EXPECT_EQ(shown.mono, c.mono);
    EXPECT_EQ(shown.stereo, c.stereo);
    EXPECT_EQ(shown.rate, QString::fromUtf8(c.rate));
    EXPECT_EQ(shown.type, QString::fromUtf8(c.type));
    EXPECT_EQ(values,
              (SoundValues{c.channelsAfterOk, c.values.sampleType, c.values.samplesPerSec}));
  }
}

TEST(SoundFormatDialogTest, OkStoresTheChoicesAndCancelKeepsTheValues) {
  SoundValues values{2, 1, 16000};
  auto changeAll = [](SoundFormatDialog& dialog) {
    dialog.Button(SoundFormatDialog::kMonoRadio)->click();
    dialog.ComboBox(SoundFormatDialog::kRateList)->setCurrentIndex(8);
    dialog.ComboBox(SoundFormatDialog::kTypeList)->setCurrentIndex(2);
  };
  RunDialog(values, [&](SoundFormatDialog& dialog) {
    changeAll(dialog);
    dialog.Button(platform::ui::kIdCancel)->click();
  });
  EXPECT_EQ(values, (SoundValues{2, 1, 16000}));

  RunDialog(values, [&](SoundFormatDialog& dialog) {
    changeAll(dialog);
    PressOk(dialog);
  });
  EXPECT_EQ(values, (SoundValues{1, 2, 48000}));

  // Reopened, it shows what was stored.
  const Shown shown = RunDialog(values, PressOk);
  EXPECT_TRUE(shown.mono);
  EXPECT_EQ(shown.rate, QStringLiteral("48000Hz"));
  EXPECT_EQ(shown.type, QStringLiteral("G.711 u-Law"));
}

TEST(SoundFormatDialogTest, EveryRateEntryStoresItsRate) {
  const int rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
  for (int index = 0; index < 9; ++index) {
    SoundValues values{2, 1, 16000};
    RunDialog(values, [&](SoundFormatDialog& dialog) {
      dialog.ComboBox(SoundFormatDialog::kRateList)->setCurrentIndex(index);
      PressOk(dialog);
    });
    EXPECT_EQ(values.samplesPerSec, rates[index]) << index;
  }
}

}  // namespace
}  // namespace glimmerbox
