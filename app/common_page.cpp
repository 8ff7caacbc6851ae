/*
 * Hands the base class a child template with a size but no controls.
 */
#include "app/common_page.h"

namespace glimmerbox {

namespace {

platform::ui::Template CommonPageTemplate() {
  platform::ui::Template t;
  t.width = 142;
  t.height = 226;
  t.child = true;
  return t;
}

}  // namespace

CommonPage::CommonPage() : Page(CommonPageTemplate()) {}

}  // namespace glimmerbox
