#include "app/pages/preview_page.h"

#include <QPaintEvent>

#include "app/level_bar_widget.h"
#include "app/main_dialog.h"
#include "app/movie_bar.h"
#include "app/pages/setting_exchange.h"
#include "app/preview_box.h"
#include "app/settings_store.h"
#include "capture/capture_session.h"
#include "resources/catalogue/texts.h"

namespace glimmerbox {

namespace {

using platform::ui::ControlKind;
using platform::ui::ControlSpec;
using platform::ui::kNoId;

platform::ui::Template PreviewPageTemplate() {
  platform::ui::Template t;
  t.width = 142;
  t.height = 141;
  t.child = true;
  t.controls = {
      ControlSpec{kNoId, ControlKind::kGroupBox, "", 0, 5, 140, 120, 0},
      ControlSpec{PreviewPage::kPreviewCheck, ControlKind::kCheckBox, texts::kPreview, 5, 5, 46, 10,
                  0},
      ControlSpec{kNoId, ControlKind::kStatic, texts::kMovieCapture, 0, 130, 50, 9, 0},
  };
  return t;
}

// The box and the bars are widgets of their own (the session and the meters
// draw into them), placed where the dialog's layout puts them.
constexpr QRect kPreviewBoxDu(5, 15, 120, 105);
// The bars adjoin the box without a gap: the box ends at 5 + 120 = 125, the left bar covers 125 to
// 130 and the right bar 130 to 135, still inside the frame, which is 140 wide.
constexpr QRect kLeftBarDu(125, 15, 5, 105);
constexpr QRect kRightBarDu(130, 15, 5, 105);

int CurrentChannels() {
  MainDialog* main = TheMainDialog();
  return main != nullptr ? static_cast<int>(Settings().SamplingChannel) : 1;
}

}  // namespace

// The three widgets get the page as their Qt parent, which deletes them with it; the pointers kept
// here need no delete.
PreviewPage::PreviewPage() : Page(PreviewPageTemplate()) {
  previewBox_ = new PreviewBox(this);
  previewBox_->Place(platform::ui::DialogUnitsToPixels(kPreviewBoxDu, baseUnits()));
  leftBar_ = new LevelBarWidget(this);
  leftBar_->Place(platform::ui::DialogUnitsToPixels(kLeftBarDu, baseUnits()));
  rightBar_ = new LevelBarWidget(this);
  rightBar_->Place(platform::ui::DialogUnitsToPixels(kRightBarDu, baseUnits()));
  OnCommand(kPreviewCheck, [this] { OnPreviewClicked(); });
}

PreviewPage::~PreviewPage() = default;

void PreviewPage::DoDataExchange(platform::ui::DataExchange& dx) {
  ExchangeCheck(dx, kPreviewCheck, setting::kCheckPreview);
}

void PreviewPage::ConnectPreview() {
  MainDialog* main = TheMainDialog();
  if (main == nullptr) return;
  CaptureSession& session = main->captureSession();
  session.AttachPreview(&previewBox_->picture(), leftBar_->canvas(), rightBar_->canvas());
  session.EnablePreview(Settings().CheckPreview != 0);
  session.RepaintPreview(CurrentChannels());
}

bool PreviewPage::InitPage() {
  ConnectPreview();
  UpdateData(false);
  return true;
}

// The check box is read into previewOn first; otherwise ConnectPreview would pass the session the
// state from before the click.
void PreviewPage::OnPreviewClicked() {
  UpdateData(true);
  ConnectPreview();
  UpdateData(false);
}

void PreviewPage::paintEvent(QPaintEvent* event) {
  Page::paintEvent(event);
  // A repaint of the page (uncovered or shown again) resets the box and the
  // bars; the check box redrawing itself (hover, focus) is not one.
  if (Control(kPreviewCheck)->geometry().contains(event->region().boundingRect())) return;
  MainDialog* main = TheMainDialog();
  if (main != nullptr) main->captureSession().RepaintPreview(CurrentChannels());
}

}  // namespace glimmerbox
