#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/movie_bar.h"
#include "app/still_bar.h"
#include "platform/ui/tray_icon.h"

namespace glimmerbox {

class MainDialog;

// The program's icon in the desktop's tray, while the settings ask for it:
// it shows whether a movie is recording or paused, and its menu starts,
// stops and pauses the movie, takes a still, shows the main window and quits.
// Each entry sends the command of its button to the bar that owns the
// button (the same handler, with its refusals and messages) after going to
// the main tab where the button is, and quitting is the main window's close; while a box or dialog
// is open over the main window, which blocks the buttons, the menu does nothing but bring that box
// to the front. With the hiding setting on and the icon in a tray, the main
// window is hidden while a movie records and comes back when it stops or
// when the menu's "show" is chosen. GUI thread only.
class TrayControl {
 public:
  static constexpr int kStartCommand = MovieBar::kStartCommand;
  static constexpr int kStopCommand = MovieBar::kStopCommand;
  static constexpr int kPauseCommand = MovieBar::kPauseCommand;
  static constexpr int kStillCommand = StillBar::kTakeStillCommand;
  static constexpr int kShowWindowCommand = 32790;
  static constexpr int kQuitCommand = 32791;

  using IconMaker = std::function<std::unique_ptr<platform::ui::TrayIcon>(
      const std::vector<platform::ui::TrayMenuEntry>& menu, int activateCommand,
      std::function<void(int command)> onCommand)>;

  // `makeIcon` makes the icon the first time the settings turn it on.
  explicit TrayControl(MainDialog& main, IconMaker makeIcon = platform::ui::MakeDesktopTrayIcon);
  ~TrayControl();
  TrayControl(const TrayControl&) = delete;
  TrayControl& operator=(const TrayControl&) = delete;

  // Shows or takes away the icon as the settings say now.
  void ApplySettings();
  // Takes the icon out of the tray for good: the program is closing.
  void Remove();
  // The movie bar shows `state` now.
  void ShowState(MovieBar::State state);
  // Whether the icon is in a tray now (false while it is off).
  bool InTray() const;
  // Runs a menu entry's command.
  void Run(int command);

 private:
  void ShowLook();
  bool HidesWindow() const;

  MainDialog& main;
  IconMaker makeIcon;
  std::unique_ptr<platform::ui::TrayIcon> icon;
  MovieBar::State state = MovieBar::Idle;
  bool hiddenForMovie = false;  // hidden by the start of the movie recording now
  bool removed = false;
};

}  // namespace glimmerbox
