/*
 * Sets up a settings page as a child template of 142 by 226 without controls.
 */
#include "app/movie_page.h"

namespace glimmerbox {

namespace {

platform::ui::Template MoviePageTemplate() {
  platform::ui::Template t;
  t.width = 142;
  t.height = 226;
  t.child = true;
  return t;
}

}  // namespace

MoviePage::MoviePage() : Page(MoviePageTemplate()) {}

}  // namespace glimmerbox
