/*
 * Turns positions in the program's main dialog into screen rectangles that tests can click or
 * read, and gives tests helpers for input, settings and movie files. A rectangle passes through
 * three spaces: dialog units, layout pixels, then device pixels on the screen, with Scaled making
 * the last step. Where the toolkit decides the place, as for tabs and toolbar buttons, a real
 * widget is built in the test process and asked for its geometry. The tables of dialog units here
 * must therefore match the program's own layout.
 */
#include "e2e/main_window_map.h"

#include <QFontMetrics>
#include <QToolButton>
#include <cmath>
#include <cstdio>

#include "app/movie_bar.h"
#include "app/pages/common_page.h"
#include "app/settings_table.h"
#include "app/still_bar.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/tab_strip.h"
#include "platform/ui/tool_bar.h"
#include "resources/toolbar_images.h"

namespace e2e {

namespace {

using glimmerbox::CommonPage;
using glimmerbox::MovieBar;

// Where the main dialog puts its children, and their rectangles, in dialog units.
constexpr int kPageX = 10, kPageY = 20;
constexpr int kMovieBarX = 10, kMovieBarY = 160, kStillBarY = 210;
constexpr Rect kNameBoxDu{15, 2, 124, 14};  // the name box of either file name bar
// Used for the still bar too: BottomBarButton takes the width and height of both bars from here.
constexpr Rect kMovieBarSize{0, 0, 140, 36};
constexpr Rect kPreviewBoxDu{5, 15, 120, 105};
constexpr Rect kLeftBarDu{125, 15, 5, 105};
constexpr Rect kTabStripDu{5, 5, 150, 245};

struct ArrowButton {
  int id;
  Rect du;
};
// Relative to the page's top left corner, not the dialog's, so these go through FromPageUnits.
constexpr ArrowButton kArrowButtons[] = {
    {CommonPage::kMoveUp, {25, 50, 20, 10}},   {CommonPage::kMoveDown, {25, 70, 20, 10}},
    {CommonPage::kMoveLeft, {15, 60, 20, 10}}, {CommonPage::kMoveRight, {35, 60, 20, 10}},
    {CommonPage::kShorter, {95, 50, 20, 10}},  {CommonPage::kTaller, {95, 70, 20, 10}},
    {CommonPage::kNarrower, {85, 60, 20, 10}}, {CommonPage::kWider, {105, 60, 20, 10}},
};

Rect Offset(const Rect& r, int dx, int dy) { return Rect{r.x + dx, r.y + dy, r.width, r.height}; }

}  // namespace

// The window's geometry is read once, here. After the main window moves or changes size, a new map
// is needed, so tests call MoveMainWindowAside before making one.
MainWindowMap::MainWindowMap(Desktop& desktop, xcb_window_t mainWindow, double scale_)
    : client_(desktop.RootGeometry(mainWindow)), scale(scale_) {}

// Only the layout part is multiplied: client_ comes from the X server and is in device pixels
// already. Each value is rounded by itself, halves away from zero: at scale 1.5 an x of 15 gives
// 22.5, so 23 is added to client_.x.
Rect MainWindowMap::Scaled(const Rect& layout) const {
  auto s = [this](int v) { return static_cast<int>(std::lround(v * scale)); };
  return Rect{client_.x + s(layout.x), client_.y + s(layout.y), s(layout.width), s(layout.height)};
}

Rect MainWindowMap::FromDialogUnits(const Rect& du) const {
  return Scaled(DialogUnitsToPixels(du));
}

// The page's origin and the control's rectangle are converted to layout pixels separately and then
// added, as for a child widget placed inside its parent. Scaling comes once, after the sum.
Rect MainWindowMap::FromPageUnits(int pageX, int pageY, const Rect& du) const {
  const Rect origin = DialogUnitsToPixels(Rect{pageX, pageY, 0, 0});
  return Scaled(Offset(DialogUnitsToPixels(du), origin.x, origin.y));
}

Rect MainWindowMap::PageControl(const Rect& du) const { return FromPageUnits(kPageX, kPageY, du); }

Rect MainWindowMap::PreviewBox() const { return FromPageUnits(kPageX, kPageY, kPreviewBoxDu); }
Rect MainWindowMap::LeftLevelBar() const { return FromPageUnits(kPageX, kPageY, kLeftBarDu); }
Rect MainWindowMap::TabStrip() const { return FromDialogUnits(kTabStripDu); }

Rect MainWindowMap::Tab(int index) const {
  // The same strip the main dialog makes, in its font and at its size.
  const Rect strip = DialogUnitsToPixels(kTabStripDu);
  platform::ui::TabStrip tabs(nullptr);
  tabs.setFont(platform::ui::DialogFont());
  for (const char* name : {"メイン", "動画", "静止画", "共通", "拡張"})
    tabs.addTab(QString::fromUtf8(name));
  // Has to be set before show(): the strip is then laid out like a visible one, but no window
  // appears on the desktop whose pixels the tests read.
  tabs.setAttribute(Qt::WA_DontShowOnScreen);
  tabs.setGeometry(0, 0, strip.width, strip.height);
  tabs.show();
  const QRect r = tabs.tabRect(index);
  return Scaled(Rect{strip.x + r.x(), strip.y + r.y(), r.width(), r.height()});
}

Rect MainWindowMap::MovieButton(int command) const {
  // The same bar the movie bar makes, laid out at the bar's width.
  using platform::ui::ToolButton;
  using platform::ui::ToolButtonStyle;
  // Separators take up room, so their number and order shift the buttons after them.
  const ToolButton separator{0, 0, ToolButtonStyle::kSeparator};
  return BottomBarButton(
      kMovieBarY, 151,
      {ToolButton{MovieBar::kStartCommand, 0}, separator, ToolButton{MovieBar::kStopCommand, 1},
       separator, ToolButton{MovieBar::kPauseCommand, 2}, separator, separator,
       ToolButton{MovieBar::kSoundCommand, 3, ToolButtonStyle::kCheck}, separator},
      command);
}

Rect MainWindowMap::StillButton() const {
  using platform::ui::ToolButton;
  using platform::ui::ToolButtonStyle;
  return BottomBarButton(kStillBarY, 159,
                         {ToolButton{glimmerbox::StillBar::kTakeStillCommand, 0},
                          ToolButton{0, 0, ToolButtonStyle::kSeparator}},
                         glimmerbox::StillBar::kTakeStillCommand);
}

Rect MainWindowMap::MovieNameBox() const {
  return FromPageUnits(kMovieBarX, kMovieBarY, kNameBoxDu);
}
Rect MainWindowMap::StillNameBox() const {
  return FromPageUnits(kMovieBarX, kStillBarY, kNameBoxDu);
}
Rect MainWindowMap::MovieFileButton() const {
  return FromPageUnits(kMovieBarX, kMovieBarY, Rect{0, 2, kNameBoxDu.x, kNameBoxDu.height});
}

// `part` must be 0 to 3, as it indexes the table unchecked. The edges are in layout pixels: part 1
// runs from 95 to 176 and is 81 wide, and the -1 of the last part stands for the window's right
// edge.
Rect MainWindowMap::StatusPart(int part) const {
  constexpr int kRightEdges[] = {95, 176, 180, -1};
  const int height = QFontMetrics(platform::ui::DialogFont()).height() + 7;
  const int left = part == 0 ? 0 : kRightEdges[part - 1];
  // Divided by the scale because Scaled multiplies again: a client 600 wide at scale 2 is 300
  // layout pixels.
  const int layoutWidth = static_cast<int>(std::lround(client_.width / scale));
  const int right = kRightEdges[part] < 0 ? layoutWidth : kRightEdges[part];
  const int layoutHeight = static_cast<int>(std::lround(client_.height / scale));
  return Scaled(Rect{left, layoutHeight - height, right - left, height});
}

Rect MainWindowMap::BottomBarButton(int barY, int bitmap,
                                    const std::vector<platform::ui::ToolButton>& buttons,
                                    int command) const {
  platform::ui::ToolBar bar(nullptr, glimmerbox::ToolbarBitmap(bitmap), buttons, {});
  const Rect barSize = DialogUnitsToPixels(kMovieBarSize);
  const int barHeight = bar.sizeHint().height();
  bar.setAttribute(Qt::WA_DontShowOnScreen);
  bar.setGeometry(0, 0, barSize.width, barHeight);
  bar.show();
  QWidget* button = bar.widgetForAction(bar.Action(command));
  // A command without a button in this bar gives an empty rectangle, not a place in the window.
  if (button == nullptr) return {};
  const QRect g = button->geometry();
  const Rect origin = DialogUnitsToPixels(Rect{kMovieBarX, barY, 0, 0});
  // The toolbar sits on the bottom edge of its bar. If the bar is 60 pixels high and the toolbar
  // 26, the toolbar starts 34 below the bar's top, and the button's own y is added to that.
  return Scaled(
      Rect{origin.x + g.x(), origin.y + barSize.height - barHeight + g.y(), g.width(), g.height()});
}

Rect MainWindowMap::CommonPageButton(int id) const {
  for (const ArrowButton& b : kArrowButtons) {
    if (b.id == id) return FromPageUnits(kPageX, kPageY, b.du);
  }
  return {};
}

void AskWindowManagerToClose(Desktop& desktop, xcb_window_t window) {
  xcb_client_message_event_t message = {};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = desktop.Atom("_NET_CLOSE_WINDOW");
  message.data.data32[0] = XCB_CURRENT_TIME;
  message.data.data32[1] = 2;  // from a pager: a direct request of the user
  // These two masks are the ones a window manager selects on the root window, so the event reaches
  // it although it names another window.
  xcb_send_event(desktop.connection(), 0, desktop.root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  // xcb buffers requests, so without the flush the message could stay in this process. Nothing
  // waits for the window to close; that is left to the caller.
  xcb_flush(desktop.connection());
}

bool ClickOn(Desktop& desktop, const Rect& r) {
  return desktop.Click(MainWindowMap::Centre(r, false), MainWindowMap::Centre(r, true));
}

// All steps go in one xdotool call, which keeps their order and pauses. Halves are cut to whole
// pixels, but the second move uses the full distance: a dx of 5 goes to x + 2, then x + 5.
bool DragWithButton(Desktop& desktop, int x, int y, int dx, int dy) {
  auto at = [](int v) { return std::to_string(v); };
  return desktop.Xdotool(
      {"mousemove", at(x),      at(y),       "sleep",        "0.1",          "mousedown", "1",
       "sleep",     "0.15",     "mousemove", at(x + dx / 2), at(y + dy / 2), "sleep",     "0.1",
       "mousemove", at(x + dx), at(y + dy),  "sleep",        "0.15",         "mouseup",   "1"});
}

std::string Dword(uint32_t value) {
  // Holds "dword:", eight hex digits and the end mark, 15 characters in all. The value 10 becomes
  // dword:0000000a.
  char text[16];
  std::snprintf(text, sizeof text, "dword:%08x", value);
  return text;
}

std::string Quoted(const std::string& text) {
  std::string quoted(1, '"');
  quoted.append(text);
  quoted.push_back('"');
  return quoted;
}

// Returned by value, so a test can add or replace entries before it starts the program.
std::map<std::string, std::string> RecordingSettings(const std::filesystem::path& dir,
                                                     bool preview) {
  namespace s = glimmerbox::setting;
  return {{std::string(s::kCheckSeqMovieFile.name), Dword(1)},
          {std::string(s::kSeqMovieFileDir.name), Quoted(dir.string())},
          {std::string(s::kSeqMovieFilePrefix.name), "\"m\""},
          {std::string(s::kSeqMovieFileCount.name), Dword(0)},
          {std::string(s::kMovieFrameRate.name), Dword(10)},
          {std::string(s::kCheckPreview.name), Dword(preview ? 1 : 0)},
          {std::string(s::kCheckSoundCapture.name), Dword(0)}};
}

// Directory order is unspecified, so with several movies any of them may come back. Tests poll
// this until the path is no longer empty; `dir` itself must exist, or the iterator throws.
std::filesystem::path FirstMovie(const std::filesystem::path& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".avi") return entry.path();
  }
  return {};
}

void MoveMainWindowAside(Desktop& desktop, Glimmerbox& app) {
  const Rect capture = desktop.RootGeometry(app.captureWindow());
  const Rect main = desktop.RootGeometry(app.mainWindow());
  if (!Intersects(capture, main)) return;
  // The window manager's frame is moved, and the main window goes along inside it.
  const xcb_window_t frame = desktop.TopLevelOf(app.mainWindow());
  const int x = capture.right() + 40;
  desktop.Xdotool({"windowmove", "--sync", std::to_string(frame), std::to_string(x), "40"});
  WaitUntil([&] { return !Intersects(capture, desktop.RootGeometry(app.mainWindow())); });
}

}  // namespace e2e
