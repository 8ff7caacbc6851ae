#pragma once

#include <QIcon>
#include <memory>

#include "app/capture_window.h"
#include "app/compressor_dialog.h"
#include "app/message_box_notices.h"
#include "app/screen_choice.h"
#include "platform/ui/dialog.h"
#include "still/sequential_name.h"

namespace platform::ui {
class StatusBar;
class TabStrip;
}  // namespace platform::ui

namespace glimmerbox {

class CaptureSession;
class ScreenSource;
struct RecordingFault;
class PreviewPage;
class MovieBar;
class StillLabelPage;
class StillBar;
class MoviePage;
class StillPage;
class CommonPage;
class ExtraPage;
class GlobalHotKeys;
class Page;
class TrayControl;

// The program's one window: a tab strip whose tabs show the pages, the
// capture engine and a status bar. Pages, bars and the settings store reach
// the engine, the status bar, the tab strip and each other through it.
class MainDialog : public platform::ui::Dialog {
 public:
  static constexpr int kTabControlId = 1002;
  static constexpr int kAboutCommand = 16;

  // `screenKind` says how the screen under the capture window is read.
  explicit MainDialog(ScreenKind screenKind = ScreenKind::kX11);
  ~MainDialog() override;

  CaptureSession& captureSession() { return *session; }
  CaptureWindow& captureWindow() { return *captureWindow_; }
  SequentialNaming& sequentialNaming() { return naming; }
  platform::ui::StatusBar* statusBar() { return statusBar_; }
  platform::ui::TabStrip* tabControl();

  PreviewPage& previewPage() { return *previewPage_; }
  MovieBar& movieBar() { return *movieBar_; }
  StillLabelPage& stillLabelPage() { return *stillLabelPage_; }
  StillBar& stillBar() { return *stillBar_; }
  MoviePage& moviePage() { return *moviePage_; }
  StillPage& stillPage() { return *stillPage_; }
  CommonPage& commonPage() { return *commonPage_; }
  ExtraPage& extraPage() { return *extraPage_; }
  TrayControl& trayControl() { return *tray; }
  // Null once the program is closing.
  GlobalHotKeys* globalHotKeys() { return hotKeys.get(); }

  // Opens the about box (the window menu's extra item on Windows; here the
  // window's context menu offers it).
  void ShowAbout();

  // The movie or still written last, whose folder the context menu opens.
  void SetLastFile(const std::string& path) { lastFile = path; }
  const std::string& LastFile() const { return lastFile; }
  // Shows the folder of the last movie or still in the desktop's file manager.
  void OpenLastFolder();

  // Takes the window off the screen while the program runs on (its icon in
  // the tray stays), and brings it back, raised and active.
  void HideToTray();
  void ShowWindow();
  // Goes to the main tab, where the movie and still buttons are, as a click
  // on its tab does: the page left checks its fields first and may refuse
  // (false, the page stays).
  bool ShowMainTab();
  // The box or dialog open over this window, which takes the clicks meant for
  // its buttons; null when there is none.
  QWidget* BoxOverWindow() const;

  // Finishes a movie in progress at once, without touching any window: for
  // an end that the lost display forces.
  void StopMovieNow();

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // Shows what the engine reported; a movie that can no longer be written is
  // stopped first, as by the stop button. GUI thread.
  void ShowRecordingFault(const RecordingFault& fault);
  std::vector<Page*> PagesOfTab(int tab);
  bool LeaveTab(int leaving);
  void EnterTab(int entered);
  void CloseProgram(int result);
  // The capture window where it was last time, else beside the main window;
  // the main window beside it where there is room.
  void PlaceWindows();

  // What the engine tells the user, the dialog it opens and the window whose
  // hole it records; declared before the engine, which uses them until it is
  // gone.
  MessageBoxNotices notices;
  CompressorDialog compressorDialog;
  SequentialNaming naming{notices};
  std::unique_ptr<CaptureWindow> captureWindow_;
  std::unique_ptr<PreviewPage> previewPage_;
  std::unique_ptr<MovieBar> movieBar_;
  std::unique_ptr<StillLabelPage> stillLabelPage_;
  std::unique_ptr<StillBar> stillBar_;
  std::unique_ptr<MoviePage> moviePage_;
  std::unique_ptr<StillPage> stillPage_;
  std::unique_ptr<CommonPage> commonPage_;
  std::unique_ptr<ExtraPage> extraPage_;
  int currentTab = 0;
  bool changeRefused = false;
  ScreenKind screenKind;
  SettingsTokenStore screenTokens;  // the portal's grant, kept in the settings
  std::unique_ptr<ScreenSource> screen;
  std::unique_ptr<CaptureSession> session;
  // Runs the bars' commands: made after them and gone before them.
  std::unique_ptr<GlobalHotKeys> hotKeys;
  platform::ui::StatusBar* statusBar_ = nullptr;
  bool closing = false;
  std::string lastFile;
  // Last, so that it goes first: its menu's commands reach everything above.
  std::unique_ptr<TrayControl> tray;
};

// The main dialog of the process: set before it runs, never cleared.
MainDialog* TheMainDialog();
void SetTheMainDialog(MainDialog* dialog);

}  // namespace glimmerbox
