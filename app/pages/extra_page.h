#pragma once

#include "app/pages/page.h"
#include "app/pages/sound_source_group.h"

namespace glimmerbox {

// The extra settings tab ("拡張"), after the common one: settings beyond the
// four classic tabs. At the top the global hot keys: a box that turns them
// on and the key combination of start/stop, pause/resume and still, bound to
// the settings store's CheckGlobalHotKeys, HotKeyStartStop,
// HotKeyPauseResume and HotKeyStill, and a line that says what became of
// the keys. Below them the sound sources (SoundSourceGroup): which of the
// sound server's sources movies record, and a second one mixed in. At the
// bottom the tray icon (CheckTrayIcon) and the hiding of the main window
// while recording (CheckHideWhileRecording).
class ExtraPage : public Page {
 public:
  // Ids 1101-1119 belong to the hot keys, 1120-1139 to the sound
  // sources' group, 1140-1159 to the tray icon's.
  static constexpr int kHotKeysCheck = 1101;
  static constexpr int kStartStopKey = 1102;
  static constexpr int kPauseResumeKey = 1103;
  static constexpr int kStillKey = 1104;
  static constexpr int kHotKeyState = 1105;

  // The keys offered when the hot keys are first turned on.
  static constexpr char kSuggestedStartStop[] = "Ctrl+Shift+F9";
  static constexpr char kSuggestedPauseResume[] = "Ctrl+Shift+F10";
  static constexpr char kSuggestedStill[] = "Ctrl+Shift+F11";

  // The tray icon's group: its box, the box that hides the main window while
  // recording (enabled with the icon), and a line that says when the
  // desktop has no tray to show the icon in.
  static constexpr int kTrayIconCheck = 1140;
  static constexpr int kHideWhileRecordingCheck = 1141;
  static constexpr int kTrayState = 1142;

  ExtraPage();

  bool InitPage() override;
  // Shows what became of the keys (the main dialog's hot keys).
  void ShowHotKeyReport();
  // A held hot key pressed while one of the page's boxes has the focus is
  // recorded in that box, as any other key is, instead of being run; true
  // when it was.
  bool RecordInFocusedBox(int action);

  const SoundSourceGroup& SoundSources() const { return soundSources; }

 protected:
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  void OnOK() override {}
  void OnCancel() override {}

 private:
  void OnHotKeysCheck();
  // The tray boxes were clicked: the icon follows at once.
  void OnTrayChecks();
  void ShowTrayState();
  void showEvent(QShowEvent* event) override;

  SoundSourceGroup soundSources{*this};
};

}  // namespace glimmerbox
