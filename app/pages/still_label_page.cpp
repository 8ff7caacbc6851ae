/*
 * Builds a strip of 142 by 11 dialog units with one static caption; no control is bound to a
 * setting, so the inherited page behaviour is enough.
 */
#include "app/pages/still_label_page.h"
#include "resources/catalogue/texts.h"

namespace glimmerbox {

namespace {

platform::ui::Template StillLabelPageTemplate() {
  platform::ui::Template t;
  t.width = 142;
  t.height = 11;
  t.child = true;
  t.controls = {platform::ui::ControlSpec{platform::ui::kNoId, platform::ui::ControlKind::kStatic,
                                          texts::kStillCapture, 0, 0, 55, 9, 0}};
  return t;
}

}  // namespace

StillLabelPage::StillLabelPage() : Page(StillLabelPageTemplate()) {}

}  // namespace glimmerbox
