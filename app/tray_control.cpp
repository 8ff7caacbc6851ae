#include "app/tray_control.h"

#include "app/main_dialog.h"
#include "app/settings_store.h"
#include "resources/catalogue/texts.h"
#include "resources/icons.h"

namespace glimmerbox {

namespace {

std::vector<platform::ui::TrayMenuEntry> TrayMenu() {
  return {
      {TrayControl::kStartCommand, texts::kTipStartMovie},
      {TrayControl::kStopCommand, texts::kTipStopMovie},
      {TrayControl::kPauseCommand, texts::kTipPauseMovie},
      {TrayControl::kStillCommand, texts::kTipStill},
      {0, {}},
      {TrayControl::kShowWindowCommand, texts::kTrayShowWindow},
      {TrayControl::kQuitCommand, texts::kTrayQuit},
  };
}

}  // namespace

TrayControl::TrayControl(MainDialog& main_, IconMaker makeIcon_)
    : main(main_), makeIcon(std::move(makeIcon_)) {}

TrayControl::~TrayControl() = default;

void TrayControl::ApplySettings() {
  const bool wanted = Settings().CheckTrayIcon != 0 && !removed;
  // Made only once asked for: Qt looks for the panel the first time.
  if (!icon && !wanted) return;
  if (!icon) {
    icon = makeIcon(TrayMenu(), kShowWindowCommand, [this](int command) { Run(command); });
    ShowLook();
  }
  icon->SetShown(wanted);
}

void TrayControl::Remove() {
  if (icon) icon->SetShown(false);
  removed = true;
}

bool TrayControl::InTray() const { return icon && icon->Shown() && icon->Available(); }

bool TrayControl::HidesWindow() const {
  return Settings().CheckHideWhileRecording != 0 && InTray();
}

void TrayControl::ShowState(MovieBar::State shown) {
  const MovieBar::State before = state;
  state = shown;
  ShowLook();
  if (before == MovieBar::Idle && state == MovieBar::Recording && HidesWindow()) {
    main.HideToTray();
    hiddenForMovie = true;
  } else if (state == MovieBar::Idle && hiddenForMovie) {
    hiddenForMovie = false;
    main.ShowWindow();
  }
}

void TrayControl::ShowLook() {
  if (!icon) return;
  RecordingLook look = RecordingLook::kIdle;
  const char* text = texts::kTrayIdle;
  if (state == MovieBar::Recording) {
    look = RecordingLook::kRecording;
    text = texts::kRecording;
  } else if (state == MovieBar::Paused) {
    look = RecordingLook::kPaused;
    text = texts::kPaused;
  }
  icon->SetLook(TrayIcon(look), texts::Fill(texts::kTrayToolTip, text));
  // As the movie toolbar enables its buttons.
  icon->EnableCommand(kStartCommand, state != MovieBar::Recording);
  icon->EnableCommand(kStopCommand, state != MovieBar::Idle);
  icon->EnableCommand(kPauseCommand, state == MovieBar::Recording);
}

void TrayControl::Run(int command) {
  // A box or dialog over the main window takes the clicks its buttons would get.
  if (QWidget* modal = main.BoxOverWindow()) {
    modal->raise();
    modal->activateWindow();
    return;
  }
  switch (command) {
    case kStartCommand:
    case kStopCommand:
    case kPauseCommand:
      // The buttons are on the main tab: a settings page open now is left
      // first, as the user would leave it, so that its fields are checked and
      // stored and it is locked with the others while the movie records.
      if (main.ShowMainTab()) main.movieBar().Command(command);
      break;
    case kStillCommand:
      if (main.ShowMainTab()) main.stillBar().Command(command);
      break;
    case kShowWindowCommand:
      hiddenForMovie = false;
      main.ShowWindow();
      break;
    case kQuitCommand:
      // The close box's own way out.
      main.Command(platform::ui::kIdCancel);
      break;
    default:
      break;
  }
}

}  // namespace glimmerbox
