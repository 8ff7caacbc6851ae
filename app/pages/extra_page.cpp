#include "app/pages/extra_page.h"

#include <QLabel>

#include "app/global_hot_keys.h"
#include "app/main_dialog.h"
#include "app/pages/setting_exchange.h"
#include "app/settings_store.h"
#include "app/tray_control.h"
#include "platform/ui/hot_key_edit.h"
#include "resources/catalogue/texts.h"

namespace glimmerbox {

namespace {

using platform::ui::ControlKind;
using platform::ui::kNoId;

constexpr int kKeyBoxes[] = {ExtraPage::kStartStopKey, ExtraPage::kPauseResumeKey,
                             ExtraPage::kStillKey};

// The page's height is shared out in bands, one group each, so that groups
// added later keep to their own rows (dialog units):
//   y   0 ..  88  global hot keys
//   y  92 .. 160  sound sources
//   y 164 .. 224  tray icon
platform::ui::Template ExtraPageTemplate() {
  platform::ui::Template t;
  t.width = 142;
  t.height = 226;
  t.child = true;
  t.controls = {
      {kNoId, ControlKind::kGroupBox, texts::kHotKeyGroup, 0, 0, 140, 88, 0},
      {ExtraPage::kHotKeysCheck, ControlKind::kCheckBox, texts::kUseHotKeys, 5, 11, 130, 10, 0},
      {kNoId, ControlKind::kStatic, texts::kHotKeyStartStop, 5, 25, 58, 10, 0},
      {ExtraPage::kStartStopKey, ControlKind::kHotKey, "", 65, 23, 70, 12, 0},
      {kNoId, ControlKind::kStatic, texts::kHotKeyPauseResume, 5, 38, 58, 10, 0},
      {ExtraPage::kPauseResumeKey, ControlKind::kHotKey, "", 65, 36, 70, 12, 0},
      {kNoId, ControlKind::kStatic, texts::kStillCapture, 5, 51, 58, 10, 0},
      {ExtraPage::kStillKey, ControlKind::kHotKey, "", 65, 49, 70, 12, 0},
      {ExtraPage::kHotKeyState, ControlKind::kStatic, "", 5, 63, 130, 24, 0},
  };
  // In tab order from the top: the sound sources between the two.
  const auto soundSources = SoundSourceGroup::Controls(92, t.width);
  t.controls.insert(t.controls.end(), soundSources.begin(), soundSources.end());
  const std::vector<platform::ui::ControlSpec> tray = {
      {kNoId, ControlKind::kGroupBox, texts::kTrayGroup, 0, 164, 140, 60, 0},
      {ExtraPage::kTrayIconCheck, ControlKind::kCheckBox, texts::kShowTrayIcon, 5, 175, 130, 10, 0},
      {ExtraPage::kHideWhileRecordingCheck, ControlKind::kCheckBox, texts::kHideWhileRecording, 5,
       189, 130, 10, 0},
      {ExtraPage::kTrayState, ControlKind::kStatic, "", 5, 202, 130, 19, 0},
  };
  t.controls.insert(t.controls.end(), tray.begin(), tray.end());
  return t;
}

}  // namespace

ExtraPage::ExtraPage() : Page(ExtraPageTemplate()) {
  OnCommand(kHotKeysCheck, [this] { OnHotKeysCheck(); });
  OnCommand(kTrayIconCheck, [this] { OnTrayChecks(); });
  OnCommand(kHideWhileRecordingCheck, [this] { OnTrayChecks(); });
  for (int box : kKeyBoxes) {
    // A key recorded in the box is held once the box is left.
    HotKey(box)->OnLeft([this] {
      UpdateData(true);
      if (GlobalHotKeys* keys = TheMainDialog()->globalHotKeys()) keys->Apply();
      ShowHotKeyReport();
    });
  }
}

void ExtraPage::DoDataExchange(platform::ui::DataExchange& dx) {
  ExchangeCheck(dx, kHotKeysCheck, setting::kCheckGlobalHotKeys);
  ExchangeHotKey(dx, kStartStopKey, setting::kHotKeyStartStop);
  ExchangeHotKey(dx, kPauseResumeKey, setting::kHotKeyPauseResume);
  ExchangeHotKey(dx, kStillKey, setting::kHotKeyStill);
  soundSources.Exchange(dx);
  ExchangeCheck(dx, kTrayIconCheck, setting::kCheckTrayIcon);
  ExchangeCheck(dx, kHideWhileRecordingCheck, setting::kCheckHideWhileRecording);
}

bool ExtraPage::InitPage() {
  soundSources.ListSources();
  UpdateData(false);
  // The keys the settings name are held from the start.
  if (GlobalHotKeys* keys = TheMainDialog()->globalHotKeys()) keys->Apply();
  ShowHotKeyReport();
  ShowTrayState();
  return true;
}

bool ExtraPage::RecordInFocusedBox(int action) {
  if (!isVisible() || !isActiveWindow()) return false;
  const QWidget* focused = focusWidget();
  const SettingsStore& settings = Settings();
  const std::string* held[] = {&settings.HotKeyStartStop, &settings.HotKeyPauseResume,
                               &settings.HotKeyStill};
  for (int box : kKeyBoxes) {
    platform::ui::HotKeyEdit* edit = HotKey(box);
    if (edit != focused || action < 0 || action >= static_cast<int>(std::size(held))) continue;
    edit->SetCombination(*held[action]);
    return true;
  }
  return false;
}

void ExtraPage::ShowHotKeyReport() {
  const GlobalHotKeys* keys = TheMainDialog()->globalHotKeys();
  Label(kHotKeyState)
      ->setText(keys != nullptr ? QString::fromStdString(keys->Report()) : QString());
}

void ExtraPage::OnTrayChecks() {
  UpdateData(true);
  TheMainDialog()->trayControl().ApplySettings();
  ShowTrayState();
}

void ExtraPage::ShowTrayState() {
  const bool iconOn = Settings().CheckTrayIcon != 0;
  Control(kHideWhileRecordingCheck)->setEnabled(iconOn);
  // Whether a tray took the icon is known once it is on.
  const bool noTray = iconOn && !TheMainDialog()->trayControl().InTray();
  Label(kTrayState)->setText(noTray ? QString::fromUtf8(texts::kNoTray) : QString());
}

void ExtraPage::showEvent(QShowEvent* event) {
  // A panel may have come or gone since the page was last shown.
  ShowTrayState();
  Page::showEvent(event);
}

void ExtraPage::OnHotKeysCheck() {
  UpdateData(true);
  SettingsStore& settings = Settings();
  // Turned on with no key set yet: the suggested keys, which the user may change.
  if (settings.CheckGlobalHotKeys == 1 && settings.HotKeyStartStop.empty() &&
      settings.HotKeyPauseResume.empty() && settings.HotKeyStill.empty()) {
    settings.HotKeyStartStop = kSuggestedStartStop;
    settings.HotKeyPauseResume = kSuggestedPauseResume;
    settings.HotKeyStill = kSuggestedStill;
  }
  UpdateData(false);
  if (GlobalHotKeys* keys = TheMainDialog()->globalHotKeys()) keys->Apply();
  ShowHotKeyReport();
}

}  // namespace glimmerbox
