/*
 * Shows the still settings on their tab and turns them into file names and a JPEG quality. The
 * controls exchange directly with the settings store. UpdateSequentialControls saves them before
 * it looks at the on/off switch, while MakeSequentialName and JpegQualityForStill use the store as
 * it stands.
 */
#include "app/pages/still_page.h"

#include <QLineEdit>
#include <algorithm>

#include "app/main_dialog.h"
#include "app/pages/setting_exchange.h"
#include "app/settings_store.h"
#include "app/settings_table.h"
#include "app/still_bar.h"
#include "platform/ui/up_down.h"
#include "resources/catalogue/texts.h"
#include "still/sequential_name.h"

namespace glimmerbox {

namespace {

using platform::ui::ControlKind;
using platform::ui::kNoId;
namespace style = platform::ui::style;

constexpr unsigned kSpinStyles = style::kAutoBuddy | style::kSetBuddyInt | style::kArrowKeys;
constexpr unsigned kNumberEditStyles = style::kAutoHScroll | style::kRightAlign;
constexpr Setting kCounter = setting::kSeqStillFileCount;
constexpr Setting kQuality = setting::kJpegQuality;

platform::ui::Template StillPageTemplate() {
  platform::ui::Template t;
  t.width = 142;
  t.height = 226;
  t.child = true;
  // The frame is 100 units high to take in the page's own format row, which ends at 100; the
  // quality row starts below it at 110.
  t.controls = StillPage::kNumbering.Controls(
      {.boxHeight = 100, .browseStyles = 0, .counterStyles = kNumberEditStyles});
  // BMP opens the radio group and JPEG follows it, which gives them the indexes 0 and 1 that the
  // file type setting holds.
  t.controls.insert(
      t.controls.end(),
      {
          {kNoId, ControlKind::kStatic, texts::kFormat, 50, 90, 18, 10, 0},
          {StillPage::kBmpRadio, ControlKind::kRadioButton, "BMP", 70, 90, 25, 10, style::kGroup},
          {StillPage::kJpegRadio, ControlKind::kRadioButton, "JPEG", 101, 90, 30, 10, 0},
          {kNoId, ControlKind::kStatic, texts::kJpegQuality, 0, 110, 35, 15, 0},
          {StillPage::kQualityEdit, ControlKind::kEdit, "", 35, 110, 20, 15, kNumberEditStyles},
          {StillPage::kQualitySpin, ControlKind::kUpDown, "", 55, 110, 10, 15, kSpinStyles},
          {kNoId, ControlKind::kStatic, texts::kQualityRange, 65, 110, 45, 15, 0},
          {StillPage::kShutterCheck, ControlKind::kCheckBox, texts::kShutterSound, 0, 136, 84, 10,
           0},
      });
  return t;
}

}  // namespace

StillPage::StillPage() : Page(StillPageTemplate()) {
  OnCommand(kSequentialCheck, [this] { OnSequentialClicked(); });
  OnCommand(kBrowseButton, [this] { OnBrowseStillFolder(); });
}

void StillPage::DoDataExchange(platform::ui::DataExchange& dx) {
  ExchangeCheck(dx, kSequentialCheck, setting::kCheckSeqStillFile);
  ExchangeNumber(dx, kCounterEdit, kCounter);
  ExchangeText(dx, kFolderEdit, setting::kSeqStillFileDir);
  ExchangeText(dx, kPrefixEdit, setting::kSeqStillFilePrefix);
  ExchangeRadio(dx, kBmpRadio, setting::kSeqStillFileType);
  ExchangeNumber(dx, kQualityEdit, kQuality);
  ExchangeCheck(dx, kShutterCheck, setting::kCheckShutterWav);
  ExchangeCheck(dx, kSubfolderCheck, setting::kCheckStillFileSubDir);
}

bool StillPage::InitPage() {
  // The arrows take their limits from the same settings that bound typed numbers in the exchange,
  // so both ways of entering a value agree.
  UpDownControl(kCounterSpin)
      ->SetRange(static_cast<int>(kCounter.min), static_cast<int>(kCounter.max));
  UpDownControl(kQualitySpin)
      ->SetRange(static_cast<int>(kQuality.min), static_cast<int>(kQuality.max));
  // Has to come before UpdateSequentialControls, which begins by saving the controls: unfilled
  // controls would otherwise overwrite the loaded settings.
  UpdateData(false);
  UpdateSequentialControls();
  return true;
}

bool StillPage::MakeSequentialName(std::string& name) {
  SettingsStore& settings = Settings();
  // File type 0 gives .bmp and 1 gives .jpg, as does 4294967295, the stored form of no button
  // checked. The callback shows the store's values in the controls again. The main dialog must
  // exist when this is called.
  return TheMainDialog()->sequentialNaming().MakeSequentialName(
      {settings.CheckSeqStillFile, settings.SeqStillFileDir, settings.CheckStillFileSubDir,
       settings.SeqStillFilePrefix, settings.SeqStillFileCount,
       settings.SeqStillFileType == 0 ? ".bmp" : ".jpg", [this] { UpdateData(false); }},
      name);
}

int StillPage::JpegQualityForStill() {
  // The setting is unsigned, so only the upper end needs a limit: 250 becomes 100 and 80 stays 80.
  return static_cast<int>(std::min(Settings().JpegQuality, kQuality.max));
}

void StillPage::UpdateSequentialControls() {
  UpdateData(true);
  const bool sequential = Settings().CheckSeqStillFile != 0;
  for (int id : kNumbering.NamingControls()) Control(id)->setEnabled(sequential);
  // The two format buttons are not part of the numbering group, so they are switched separately.
  // Quality and shutter sound do not depend on generated names and keep their state.
  for (int id : {kBmpRadio, kJpegRadio}) Control(id)->setEnabled(sequential);
  UpdateData(false);
}

void StillPage::OnSequentialClicked() {
  // Saves the new switch first, so that it is already in the store when the still bar updates its
  // buttons.
  UpdateSequentialControls();
  TheMainDialog()->stillBar().UpdateStillButtons();
}

void StillPage::OnBrowseStillFolder() {
  // The store's own field is passed, so the folder is read from and written to the setting itself.
  NumberingGroup::BrowseForFolder(*this, Settings().SeqStillFileDir);
}

}  // namespace glimmerbox
