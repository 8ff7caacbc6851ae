/*
 * Takes a movie through the states Idle, Recording and Paused. Start, stop and pause check the
 * state, act on the main dialog's capture session, set the new state and call a Show function,
 * which enables the controls that fit and tells the listener, if there is one. UpdateData(true)
 * reads the name box into fileName and UpdateData(false) writes it back, so a name set in code
 * must be written before the next read. Elapsed time is the sum of the finished segments plus the
 * running one, so pauses do not count.
 */
#include "app/movie_bar.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <cstdio>

#include "app/main_dialog.h"
#include "app/pages/movie_page.h"
#include "app/settings_store.h"
#include "app/user_folders.h"
#include "capture/capture_session.h"
#include "platform/timer/millisecond_clock.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/tab_strip.h"
#include "platform/ui/tool_bar.h"
#include "resources/strings.h"
#include "resources/toolbar_images.h"
#include "sound/sound_format.h"
#include "still/sequential_name.h"

namespace glimmerbox {

namespace {

using platform::ui::ToolButton;
using platform::ui::ToolButtonStyle;

int TooltipString(int command) {
  switch (command) {
    case MovieBar::kStartCommand:
      return 102;
    case MovieBar::kStopCommand:
      return 103;
    case MovieBar::kPauseCommand:
      return 104;
    case MovieBar::kChooseFileCommand:
      return 105;
    case MovieBar::kSoundCommand:
      return 108;
    default:
      return 0;
  }
}

std::string Tooltip(int command) {
  return LoadResourceString(TooltipString(command)).toStdString();
}

// The status bar's free part, where the last movie's name is shown.
constexpr int kFilePart = 3;

bool SequentialNamesOn() { return Settings().CheckSeqMovieFile != 0; }

}  // namespace

MovieBar::MovieBar() : Page(FileNameBarTemplate(kFileNameEdit)) {
  clockTimer.setInterval(kClockIntervalMs);
  // A coarse timer may be off by up to five percent, which would show in a display of hundredths.
  clockTimer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&clockTimer, &QTimer::timeout, this, [this] { OnClockTimer(); });
  OnCommand(kStartCommand, [this] { OnStart(); });
  OnCommand(kStopCommand, [this] { OnStop(); });
  OnCommand(kPauseCommand, [this] { OnPause(); });
  OnCommand(kChooseFileCommand, [this] { OnChooseFile(); });
  OnCommand(kSoundCommand, [this] { OnSoundToggle(); });
}

MovieBar::~MovieBar() = default;

void MovieBar::DoDataExchange(platform::ui::DataExchange& dx) { dx.Text(kFileNameEdit, fileName); }

// Must run after the settings are loaded and the main dialog is registered: the sound button takes
// its state from the settings, and ShowIdle reaches the tabs through TheMainDialog.
bool MovieBar::InitPage() {
  // The file button sits at the top left, beside the name box; the movie
  // toolbar runs along the bottom edge.
  fileToolbar_ = new platform::ui::ToolBar(this, ToolbarBitmap(154),
                                           {ToolButton{kChooseFileCommand, 0}}, Tooltip);
  movieToolbar_ = new platform::ui::ToolBar(
      this, ToolbarBitmap(151),
      {ToolButton{kStartCommand, 0}, ToolButton{0, 0, ToolButtonStyle::kSeparator},
       ToolButton{kStopCommand, 1}, ToolButton{0, 0, ToolButtonStyle::kSeparator},
       ToolButton{kPauseCommand, 2}, ToolButton{0, 0, ToolButtonStyle::kSeparator},
       ToolButton{0, 0, ToolButtonStyle::kSeparator},
       ToolButton{kSoundCommand, 3, ToolButtonStyle::kCheck},
       ToolButton{0, 0, ToolButtonStyle::kSeparator}},
      Tooltip);
  movieToolbar_->CheckButton(kSoundCommand, Settings().CheckSoundCapture != 0);
  for (platform::ui::ToolBar* bar : {fileToolbar_, movieToolbar_}) {
    bar->OnCommand([this](int command) { Command(command); });
  }
  const int fileBarHeight = fileToolbar_->sizeHint().height();
  fileToolbar_->setGeometry(0, 0, Control(kFileNameEdit)->x(), fileBarHeight);
  const int movieBarHeight = movieToolbar_->sizeHint().height();
  movieToolbar_->setGeometry(0, height() - movieBarHeight, width(), movieBarHeight);
  fileToolbar_->show();
  movieToolbar_->show();

  state_ = Idle;
  ShowIdle();
  return true;
}

// Reads the name box first, so that the closing UpdateData(false) puts back what the user typed
// and not an older fileName. nameEnabled rules the box and the file button together.
void MovieBar::ShowState(bool tabsEnabled, bool nameEnabled, bool startEnabled, bool stopEnabled,
                         bool pauseEnabled, const char* statusText) {
  UpdateData(true);
  MainDialog* main = TheMainDialog();
  if (platform::ui::TabStrip* tabs = main->tabControl()) tabs->setEnabled(tabsEnabled);
  Control(kFileNameEdit)->setEnabled(nameEnabled);
  if (fileToolbar_ != nullptr) fileToolbar_->EnableButton(kChooseFileCommand, nameEnabled);
  if (movieToolbar_ != nullptr) {
    movieToolbar_->EnableButton(kStartCommand, startEnabled);
    movieToolbar_->EnableButton(kStopCommand, stopEnabled);
    movieToolbar_->EnableButton(kPauseCommand, pauseEnabled);
  }
  // Null during InitPage: the main dialog makes its status bar after the pages are initialised.
  if (platform::ui::StatusBar* status = main->statusBar()) {
    status->SetText(0, QString::fromUtf8(statusText));
  }
  UpdateData(false);
}

// With sequential names on, the name box and file button stay disabled even when idle, as OnStart
// generates the name.
void MovieBar::ShowIdle() {
  ShowState(true, !SequentialNamesOn(), true, false, false, "");
  if (stateShown) stateShown(Idle);
}
void MovieBar::ShowRecording() {
  ShowState(false, false, false, true, true, texts::kRecording);
  if (stateShown) stateShown(Recording);
}
// Start is enabled here because OnStart resumes a paused movie; the tabs stay locked until the
// movie is stopped.
void MovieBar::ShowPaused() {
  ShowState(false, false, true, true, false, texts::kPaused);
  if (stateShown) stateShown(Paused);
}

void MovieBar::StartClock() {
  segmentStart = platform::timer::NowMs();
  clockTimer.start();
}

void MovieBar::OnStart() {
  UpdateData(true);
  if (state_ == Recording) return;
  MainDialog* main = TheMainDialog();
  CaptureSession& session = main->captureSession();
  // A resume keeps recordedBefore and opens a new clock segment; the file name is not looked at
  // again.
  if (state_ == Paused) {
    session.ResumeRecording();
    StartClock();
    state_ = Recording;
    ShowRecording();
    UpdateData(false);
    return;
  }

  const SettingsStore& settings = Settings();
  if (settings.CheckSeqMovieFile != 0) {
    if (!main->moviePage().MakeSequentialName(fileName)) return;
  } else if (fileName.empty()) {
    platform::ui::ShowMessageBox(texts::kNoCaptureFileName,
                                 platform::ui::MessageIcon::kExclamation);
    return;
  }
  // A typed name that is not absolute goes into the videos folder; the box
  // keeps what was typed.
  const std::string file =
      settings.CheckSeqMovieFile != 0 ? fileName : InFolder(fileName, VideosFolder());
  if (!main->sequentialNaming().EnsureFolderOf(file)) return;
  const bool started = session.StartRecording(settings.MovieRequestFor(file));
  // Puts a generated name into the box before ShowRecording, whose ShowState reads the box again
  // and would otherwise replace fileName with the old text.
  UpdateData(false);
  if (started) {
    recordedBefore = 0;
    movieFile = file;
    main->SetLastFile(file);
    StartClock();
    state_ = Recording;
    ShowRecording();
  } else {
    // A generated name whose movie never began leaves no file behind.
    main->sequentialNaming().GiveBack(fileName);
  }
  UpdateData(false);
}

void MovieBar::OnStop() {
  if (state_ == Idle) return;
  clockTimer.stop();
  // Set before StopRecording, so that a second call made while it runs returns at the check above.
  state_ = Idle;
  TheMainDialog()->captureSession().StopRecording();
  // Nothing writes now: a still that waited for a frame that never came
  // leaves no empty file under its generated name.
  TheMainDialog()->sequentialNaming().ReleaseUnusedNames();
  ShowIdle();
  // Where the movie went: its name, and the whole path under the pointer.
  if (platform::ui::StatusBar* status = TheMainDialog()->statusBar()) {
    const QString path = QFile::decodeName(QByteArray::fromStdString(movieFile));
    status->SetText(kFilePart, QFileInfo(path).fileName());
    status->SetToolTip(kFilePart, path);
  }
  UpdateData(false);
}

void MovieBar::OnPause() {
  if (state_ != Recording) return;
  // Adds the segment just ended: started at 1000 and paused at 6000 gives 5000. Resumed at 9000, a
  // tick at 9500 then shows 9500 + 5000 - 9000 = 5500 ms.
  recordedBefore += platform::timer::NowMs() - segmentStart;
  clockTimer.stop();
  state_ = Paused;
  TheMainDialog()->captureSession().PauseRecording();
  ShowPaused();
  UpdateData(false);
}

// InitPage set the check button from this same setting, so flipping it on each click keeps the two
// in step. A value other than 0 counts as on and becomes 0.
void MovieBar::OnSoundToggle() {
  uint32_t& soundOn = Settings().CheckSoundCapture;
  soundOn = soundOn != 0 ? 0 : 1;
}

void MovieBar::OnChooseFile() {
  UpdateData(true);
  platform::ui::SaveAsRequest request;
  // The name's ending picks the movie's container; AVI first, as before.
  request.filters = {
      {texts::kAviFiles, "*.avi"}, {texts::kMkvFiles, "*.mkv"}, {texts::kMp4Files, "*.mp4"}};
  request.defaultExtension = "avi";
  request.initialPath = InFolder(fileName.empty() ? "glimmerbox" : fileName, VideosFolder());
  std::string chosen;
  // Cancelling leaves fileName and the box as they were.
  if (!platform::ui::RunSaveAsDialog(TheMainDialog(), request, &chosen)) return;
  fileName = chosen;
  UpdateData(false);
}

// Gives hours, minutes, seconds and hundredths, cut off and not rounded: 3723456 ms is 1 h, 62 %
// 60 = 2 min, 3723 % 60 = 3 s and 372345 % 100 = 45, so 01:02:03:45. Hours do not wrap and take a
// third digit from 100 on.
std::string MovieBar::FormatElapsed(uint32_t elapsedMs) {
  char text[48];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u:%02u", elapsedMs / 3600000u,
                (elapsedMs / 60000u) % 60u, (elapsedMs / 1000u) % 60u, (elapsedMs / 10u) % 100u);
  return text;
}

void MovieBar::OnClockTimer() {
  if (state_ != Recording) return;
  // Worked out from the clock, not by counting ticks, so late or lost ticks do not add up to an
  // error.
  const uint32_t elapsed = platform::timer::NowMs() + recordedBefore - segmentStart;
  if (platform::ui::StatusBar* status = TheMainDialog()->statusBar()) {
    status->SetText(1, QString::fromStdString(FormatElapsed(elapsed)));
  }
}

}  // namespace glimmerbox
