/*
 * Lets the user set how stills are named, their file type, the JPEG quality and the shutter sound.
 * Values travel from the settings store into the page's fields at InitPage, between fields and
 * controls through DoDataExchange, and back to the store at StoreSettings. In between, the fields
 * are the working copy from which names and the JPEG quality are made, so code that needs what the
 * user has just typed calls UpdateData(true) first.
 */
#include "app/pages/still_page.h"

#include <QLineEdit>
#include <algorithm>

#include "app/main_dialog.h"
#include "app/settings_store.h"
#include "app/settings_table.h"
#include "app/still_bar.h"
#include "platform/ui/up_down.h"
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
  // The frame is made 100 high so that it also takes in the format row, which starts at 90 and is
  // 10 high; the quality row at 110 stays below it.
  t.controls = StillPage::kNumbering.Controls(
      {.boxHeight = 100, .browseStyles = 0, .counterStyles = kNumberEditStyles});
  t.controls.insert(
      t.controls.end(),
      {
          {kNoId, ControlKind::kStatic, "形式", 50, 90, 18, 10, 0},
          {StillPage::kBmpRadio, ControlKind::kRadioButton, "BMP", 70, 90, 25, 10, style::kGroup},
          {StillPage::kJpegRadio, ControlKind::kRadioButton, "JPEG", 101, 90, 30, 10, 0},
          {kNoId, ControlKind::kStatic, "JPEG品質", 0, 110, 35, 15, 0},
          {StillPage::kQualityEdit, ControlKind::kEdit, "", 35, 110, 20, 15, kNumberEditStyles},
          {StillPage::kQualitySpin, ControlKind::kUpDown, "", 55, 110, 10, 15, kSpinStyles},
          {kNoId, ControlKind::kStatic, "(低:0-100:高)", 65, 110, 45, 15, 0},
          {StillPage::kShutterCheck, ControlKind::kCheckBox, "シャッター効果音再生", 0, 136, 84, 10,
           0},
      });
  return t;
}

}  // namespace

StillPage::StillPage() : Page(StillPageTemplate()) {
  OnCommand(kSequentialCheck, [this] { OnSequentialClicked(); });
  OnCommand(kBrowseButton, [this] { OnBrowseStillFolder(); });
}

// Serves both directions, controls to fields and back. The range checks take their limits from the
// same settings entries as the arrows in InitPage, so typing and arrows agree on what is allowed.
void StillPage::DoDataExchange(platform::ui::DataExchange& dx) {
  dx.Check(kSequentialCheck, CheckSeqStillFile);
  dx.UInt(kCounterEdit, SeqStillFileCount);
  dx.Range(kCounterEdit, SeqStillFileCount, kCounter.min, kCounter.max);
  dx.Text(kFolderEdit, SeqStillFileDir);
  dx.Text(kPrefixEdit, SeqStillFilePrefix);
  // Names the first button of the pair; the field holds the index of the checked one, so BMP is 0
  // and JPEG is 1.
  dx.Radio(kBmpRadio, SeqStillFileType);
  dx.UInt(kQualityEdit, JpegQuality);
  dx.Range(kQualityEdit, JpegQuality, kQuality.min, kQuality.max);
  dx.Check(kShutterCheck, CheckShutterWav);
  dx.Check(kSubfolderCheck, CheckStillFileSubDir);
}

bool StillPage::InitPage() {
  const SettingsStore& settings = Settings();
  CheckSeqStillFile = static_cast<int>(settings.CheckSeqStillFile);
  SeqStillFileCount = settings.SeqStillFileCount;
  SeqStillFileDir = settings.SeqStillFileDir;
  SeqStillFilePrefix = settings.SeqStillFilePrefix;
  SeqStillFileType = static_cast<int>(settings.SeqStillFileType);
  JpegQuality = settings.JpegQuality;
  CheckShutterWav = static_cast<int>(settings.CheckShutterWav);
  CheckStillFileSubDir = static_cast<int>(settings.CheckStillFileSubDir);

  UpDownControl(kCounterSpin)
      ->SetRange(static_cast<int>(kCounter.min), static_cast<int>(kCounter.max));
  UpDownControl(kQualitySpin)
      ->SetRange(static_cast<int>(kQuality.min), static_cast<int>(kQuality.max));
  // The loaded fields must reach the controls before UpdateSequentialControls, which begins by
  // reading the controls back and would otherwise replace the loaded values with the controls'
  // initial contents.
  UpdateData(false);
  UpdateSequentialControls();
  return true;
}

// Reads the controls first, so that text edited since the last exchange is stored too.
bool StillPage::StoreSettings() {
  UpdateData(true);
  SettingsStore& settings = Settings();
  settings.CheckSeqStillFile = static_cast<std::uint32_t>(CheckSeqStillFile);
  settings.SeqStillFileCount = SeqStillFileCount;
  settings.SeqStillFileDir = SeqStillFileDir;
  settings.SeqStillFilePrefix = SeqStillFilePrefix;
  // With neither button checked, -1 is stored as 4294967295, and the cast in InitPage turns that
  // back into -1.
  settings.SeqStillFileType = static_cast<std::uint32_t>(SeqStillFileType);
  settings.JpegQuality = JpegQuality;
  settings.CheckShutterWav = static_cast<std::uint32_t>(CheckShutterWav);
  settings.CheckStillFileSubDir = static_cast<std::uint32_t>(CheckStillFileSubDir);
  return true;
}

// Needs the main dialog to exist. The callback passed along shows the page's fields in the
// controls again, so that a change made to them while naming becomes visible.
bool StillPage::MakeSequentialName(std::string& name) {
  return TheMainDialog()->sequentialNaming().MakeSequentialName(
      {CheckSeqStillFile, SeqStillFileDir, CheckStillFileSubDir, SeqStillFilePrefix,
       SeqStillFileCount, SeqStillFileType == 0 ? ".bmp" : ".jpg", [this] { UpdateData(false); }},
      name);
}

// Only the upper limit needs a check, because the field is unsigned and the lower limit is 0: 250
// becomes 100, and 40 stays 40.
int StillPage::JpegQualityForStill() const {
  return static_cast<int>(std::min(JpegQuality, kQuality.max));
}

// The format buttons are switched along with the naming controls. Quality and shutter sound are
// left alone, so they stay usable when sequential naming is off.
void StillPage::UpdateSequentialControls() {
  UpdateData(true);
  const bool sequential = CheckSeqStillFile != 0;
  for (int id : kNumbering.NamingControls()) Control(id)->setEnabled(sequential);
  for (int id : {kBmpRadio, kJpegRadio}) Control(id)->setEnabled(sequential);
  UpdateData(false);
}

// The fields are refreshed before the still bar is told, so that its buttons are updated when
// CheckSeqStillFile already holds the new state.
void StillPage::OnSequentialClicked() {
  UpdateSequentialControls();
  TheMainDialog()->stillBar().UpdateStillButtons();
}

void StillPage::OnBrowseStillFolder() { NumberingGroup::BrowseForFolder(*this, SeqStillFileDir); }

}  // namespace glimmerbox
