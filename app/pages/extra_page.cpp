#include "app/pages/extra_page.h"

#include <QLabel>

#include "app/pages/setting_exchange.h"
#include "app/settings_store.h"
#include "resources/catalogue/texts.h"

namespace glimmerbox {

namespace {

using platform::ui::ControlKind;
using platform::ui::kNoId;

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
      {kNoId, ControlKind::kStatic, texts::kHotKeyStartStop, 5, 26, 58, 10, 0},
      {ExtraPage::kStartStopKey, ControlKind::kHotKey, "", 65, 24, 70, 12, 0},
      {kNoId, ControlKind::kStatic, texts::kHotKeyPauseResume, 5, 40, 58, 10, 0},
      {ExtraPage::kPauseResumeKey, ControlKind::kHotKey, "", 65, 38, 70, 12, 0},
      {kNoId, ControlKind::kStatic, texts::kStillCapture, 5, 54, 58, 10, 0},
      {ExtraPage::kStillKey, ControlKind::kHotKey, "", 65, 52, 70, 12, 0},
      {ExtraPage::kHotKeyState, ControlKind::kStatic, "", 5, 67, 130, 19, 0},
  };
  return t;
}

}  // namespace

ExtraPage::ExtraPage() : Page(ExtraPageTemplate()) {
  OnCommand(kHotKeysCheck, [this] { OnHotKeysCheck(); });
}

void ExtraPage::DoDataExchange(platform::ui::DataExchange& dx) {
  ExchangeCheck(dx, kHotKeysCheck, setting::kCheckGlobalHotKeys);
  ExchangeHotKey(dx, kStartStopKey, setting::kHotKeyStartStop);
  ExchangeHotKey(dx, kPauseResumeKey, setting::kHotKeyPauseResume);
  ExchangeHotKey(dx, kStillKey, setting::kHotKeyStill);
}

bool ExtraPage::InitPage() {
  UpdateData(false);
  Label(kHotKeyState)->setText(QString::fromUtf8(texts::kHotKeysNotYetWorking));
  return true;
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
}

}  // namespace glimmerbox
