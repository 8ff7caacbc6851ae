#pragma once

// Where the program's controls lie on the screen, worked out the way the
// program lays them out: dialog units of the dialog font from the main
// window's inside (read from the X server), and the movie toolbar's buttons
// as the toolkit places them in a bar of that width. `scale` is the desktop's
// device pixels per layout pixel (QT_SCALE_FACTOR).

#include <vector>

#include "e2e/glimmerbox_program.h"
#include "platform/ui/tool_bar.h"

namespace e2e {

class MainWindowMap {
 public:
  MainWindowMap(Desktop& desktop, xcb_window_t mainWindow, double scale = 1.0);

  Rect client() const { return client_; }  // the main window's inside, on the screen
  // A rectangle in dialog units of the main window, on the screen.
  Rect FromDialogUnits(const Rect& du) const;
  // One in dialog units of the child page placed at `pageDu` (top left).
  Rect FromPageUnits(int pageX, int pageY, const Rect& du) const;

  Rect PreviewBox() const;
  Rect LeftLevelBar() const;
  Rect TabStrip() const;
  // The tab `index` of the tab strip ("メイン", "動画", "静止画", "共通", "拡張").
  Rect Tab(int index) const;
  // The movie toolbar's button for `command` (the movie bar's command ids).
  Rect MovieButton(int command) const;
  // A control of a settings tab's page by its rectangle in the page's dialog units.
  Rect PageControl(const Rect& du) const;
  // An arrow button of the "共通" page by its command id.
  Rect CommonPageButton(int id) const;
  // The still bar's camera button; the name boxes of the movie and still
  // bars; the movie bar's folder button.
  Rect StillButton() const;
  Rect MovieNameBox() const;
  Rect StillNameBox() const;
  Rect MovieFileButton() const;
  // A part of the main window's status bar (0 to 3).
  Rect StatusPart(int part) const;

  static int Centre(const Rect& r, bool vertical) {
    return vertical ? r.y + r.height / 2 : r.x + r.width / 2;
  }

 private:
  Rect Scaled(const Rect& layout) const;
  // A button of a toolbar along the bottom of the file name bar at `barY`.
  Rect BottomBarButton(int barY, int bitmap, const std::vector<platform::ui::ToolButton>& buttons,
                       int command) const;

  Rect client_;
  double scale;
};

// Clicks the middle of `r`.
bool ClickOn(Desktop& desktop, const Rect& r);
// Presses the left button at (x, y), drags by (dx, dy) in two steps and lets
// go, with the pauses a hand makes, so that a window manager can take the drag
// over. (No --sync: it waits for ever for a pointer already there; the server
// takes xdotool's input in order anyway.)
bool DragWithButton(Desktop& desktop, int x, int y, int dx, int dy);

// The window manager's close of `window`: asked for on the root window as a
// pager or task bar asks; the window manager then sends WM_DELETE_WINDOW.
void AskWindowManagerToClose(Desktop& desktop, xcb_window_t window);

// Settings values in the settings file's form.
std::string Dword(uint32_t value);
std::string Quoted(const std::string& text);
// Settings for recording uncompressed movies at 10 frames a second, with
// generated names into `dir`, without sound.
std::map<std::string, std::string> RecordingSettings(const std::filesystem::path& dir,
                                                     bool preview);
// The first movie in `dir` (empty when there is none yet).
std::filesystem::path FirstMovie(const std::filesystem::path& dir);
// Moves the main window beside the capture window when they overlap, so that
// neither covers the other.
void MoveMainWindowAside(Desktop& desktop, Glimmerbox& app);

}  // namespace e2e
