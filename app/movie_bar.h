#pragma once

#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>

#include "app/pages/page.h"
#include "sound/sound_format.h"

namespace platform::ui {
class ToolBar;
}

namespace glimmerbox {

// The movie file name with its Save As button and the movie toolbar (start or
// resume, stop, pause, sound on/off). Owns the recording state, drives the
// capture session from it and shows the state and the recorded time in the
// main dialog's status bar. (dialog 153)
class MovieBar : public Page {
 public:
  enum State { Idle = 0, Recording = 1, Paused = 2 };

  static constexpr int kFileNameEdit = 1051;
  static constexpr int kStartCommand = 32771;
  static constexpr int kStopCommand = 32772;
  static constexpr int kPauseCommand = 32773;
  static constexpr int kChooseFileCommand = 32774;
  static constexpr int kSoundCommand = 32779;
  static constexpr int kClockIntervalMs = 100;

  MovieBar();
  ~MovieBar() override;

  bool InitPage() override;

  // The controls of the Idle state; the movie page calls it when its
  // sequential-name switch changes.
  void ShowIdle();
  // Told each state the bar shows, after its buttons and the status bar.
  void OnStateShown(std::function<void(State)> handler) { stateShown = std::move(handler); }

  void OnStart();
  void OnStop();
  void OnPause();
  void OnChooseFile();
  void OnSoundToggle();

  State state() const { return state_; }
  platform::ui::ToolBar* fileToolbar() const { return fileToolbar_; }
  platform::ui::ToolBar* movieToolbar() const { return movieToolbar_; }

  // The recorded time as the status bar shows it: hours (not wrapped),
  // minutes, seconds, hundredths.
  static std::string FormatElapsed(uint32_t elapsedMs);

 protected:
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  void OnOK() override {}
  void OnCancel() override {}

 private:
  void ShowRecording();
  void ShowPaused();
  void ShowState(bool tabsEnabled, bool nameEnabled, bool startEnabled, bool stopEnabled,
                 bool pauseEnabled, const char* statusText);
  void StartClock();
  void OnClockTimer();

  State state_ = Idle;
  QTimer clockTimer;
  uint32_t segmentStart = 0;
  uint32_t recordedBefore = 0;
  std::string fileName;
  std::string movieFile;  // the file of the movie open now or last, as written
  platform::ui::ToolBar* fileToolbar_ = nullptr;
  platform::ui::ToolBar* movieToolbar_ = nullptr;
  std::function<void(State)> stateShown;
};

}  // namespace glimmerbox
