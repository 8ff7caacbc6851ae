/*
 * Lays out the tab from a table of controls and gives the check box and the arrow buttons their
 * handlers in the constructor. The box's value travels through DoDataExchange to and from the
 * settings store. The arrows keep nothing there: a click goes straight to the main dialog's
 * capture session as a one-pixel change of position or size.
 */
#include "app/pages/common_page.h"

#include "app/main_dialog.h"
#include "app/pages/setting_exchange.h"
#include "capture/capture_session.h"
#include "resources/catalogue/texts.h"

namespace glimmerbox {

namespace {

using platform::ui::ControlKind;
using platform::ui::kNoId;
namespace style = platform::ui::style;

platform::ui::Template CommonPageTemplate() {
  platform::ui::Template t;
  t.width = 142;
  t.height = 226;
  t.child = true;
  t.controls = {
      {CommonPage::kCursorCheck, ControlKind::kCheckBox, texts::kCaptureCursor, 0, 5, 103, 10, 0},
      // Captioned like the capture window itself.
      {kNoId, ControlKind::kGroupBox, texts::kCaptureWindowTitle, 0, 20, 140, 65, 0},
      {kNoId, ControlKind::kStatic, texts::kPlace, 5, 35, 20, 10, style::kCenter},
      {CommonPage::kMoveUp, ControlKind::kPushButton, texts::kArrowUp, 25, 50, 20, 10, 0},
      {CommonPage::kMoveDown, ControlKind::kPushButton, texts::kArrowDown, 25, 70, 20, 10, 0},
      {CommonPage::kMoveLeft, ControlKind::kPushButton, texts::kArrowLeft, 15, 60, 20, 10, 0},
      {CommonPage::kMoveRight, ControlKind::kPushButton, texts::kArrowRight, 35, 60, 20, 10, 0},
      {kNoId, ControlKind::kStatic, texts::kSize, 75, 35, 25, 10, style::kCenter},
      {CommonPage::kShorter, ControlKind::kPushButton, texts::kArrowUp, 95, 50, 20, 10, 0},
      {CommonPage::kTaller, ControlKind::kPushButton, texts::kArrowDown, 95, 70, 20, 10, 0},
      {CommonPage::kNarrower, ControlKind::kPushButton, texts::kArrowLeft, 85, 60, 20, 10, 0},
      {CommonPage::kWider, ControlKind::kPushButton, texts::kArrowRight, 105, 60, 20, 10, 0},
  };
  return t;
}

// Each arrow's change of left edge, top edge, width and height, in pixels.
struct ArrowMove {
  int id;
  int dx, dy, dWidth, dHeight;
};
// Both groups use the same arrow captions and differ only in the columns they fill: the up arrow
// under place gives dy = -1, the one under size gives dHeight = -1 and leaves the top edge alone.
// A button without a row here would be shown but do nothing when clicked.
constexpr ArrowMove kArrowMoves[] = {
    {CommonPage::kMoveLeft, -1, 0, 0, 0}, {CommonPage::kMoveRight, 1, 0, 0, 0},
    {CommonPage::kMoveUp, 0, -1, 0, 0},   {CommonPage::kMoveDown, 0, 1, 0, 0},
    {CommonPage::kNarrower, 0, 0, -1, 0}, {CommonPage::kWider, 0, 0, 1, 0},
    {CommonPage::kShorter, 0, 0, 0, -1},  {CommonPage::kTaller, 0, 0, 0, 1},
};

}  // namespace

CommonPage::CommonPage() : Page(CommonPageTemplate()) {
  // The bars read the setting, so it follows the box at every click.
  OnCommand(kCursorCheck, [this] {
    UpdateData(true);
    UpdateData(false);
  });
  for (const ArrowMove& move : kArrowMoves) {
    // The lambda holds its own copy of the row, and the main dialog is looked up at the click, not
    // while the page is being built. A click on kWider, for example, passes 0, 0, 1, 0.
    OnCommand(move.id, [move] {
      TheMainDialog()->captureSession().MoveCaptureWindow(move.dx, move.dy, move.dWidth,
                                                          move.dHeight);
    });
  }
}

void CommonPage::DoDataExchange(platform::ui::DataExchange& dx) {
  ExchangeCheck(dx, kCursorCheck, setting::kCheckCursorCap);
}

bool CommonPage::InitPage() {
  UpdateData(false);
  return true;
}

}  // namespace glimmerbox
