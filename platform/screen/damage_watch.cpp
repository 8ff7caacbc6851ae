#include "platform/screen/damage_watch.h"

#include <xcb/damage.h>
#include <xcb/xfixes.h>

#include <utility>

namespace platform::screen {

namespace {

bool Present(xcb_connection_t* c, xcb_extension_t* extension) {
  const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, extension);
  return data != nullptr && data->present;
}

// A request whose failure is only known from its error.
bool Succeeded(xcb_connection_t* c, xcb_void_cookie_t cookie) {
  XcbPtr<xcb_generic_error_t> error(xcb_request_check(c, cookie));
  return !error;
}

}  // namespace

bool DamageWatch::Open(const char* displayName) {
  connection.reset();
  int screenNumber = 0;
  XcbConnection opened(xcb_connect(displayName, &screenNumber));
  xcb_connection_t* c = opened.get();
  if (!c || xcb_connection_has_error(c)) return false;
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return false;
  if (!Present(c, &xcb_damage_id) || !Present(c, &xcb_xfixes_id)) return false;

  // Both extensions answer nothing but errors until the client has said which
  // version it speaks; regions need XFIXES 2.
  XcbPtr<xcb_xfixes_query_version_reply_t> fixes(
      xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 2, 0), nullptr));
  XcbPtr<xcb_damage_query_version_reply_t> damageVersion(
      xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
  if (!fixes || fixes->major_version < 2 || !damageVersion) return false;

  const uint32_t damageId = xcb_generate_id(c);
  const uint32_t regionId = xcb_generate_id(c);
  // Non-empty level: at most one event between two looks; the region is what counts.
  if (!Succeeded(c, xcb_damage_create_checked(c, damageId, screens.data->root,
                                              XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY)) ||
      !Succeeded(c, xcb_xfixes_create_region_checked(c, regionId, 0, nullptr))) {
    return false;
  }
  connection = std::move(opened);
  damage = damageId;
  region = regionId;
  return true;
}

void DamageWatch::DropEvents() {
  while (XcbPtr<xcb_generic_event_t> event{xcb_poll_for_event(connection.get())}) {
  }
}

bool DamageWatch::TakeChanges(std::vector<ScreenRect>* changed) {
  changed->clear();
  return AskChanges() && AwaitChanges(changed);
}

bool DamageWatch::AskChanges() {
  if (!connection) return false;
  xcb_connection_t* c = connection.get();
  DropEvents();
  // Moves everything drawn so far into our region and leaves the damage empty,
  // in one request, so nothing drawn in between is lost.
  xcb_damage_subtract(c, damage, XCB_NONE, region);
  fetch = xcb_xfixes_fetch_region(c, region);
  xcb_flush(c);
  asked = true;
  return true;
}

bool DamageWatch::AwaitChanges(std::vector<ScreenRect>* changed) {
  changed->clear();
  if (!connection || !asked) return false;
  asked = false;
  xcb_connection_t* c = connection.get();
  XcbPtr<xcb_xfixes_fetch_region_reply_t> reply(xcb_xfixes_fetch_region_reply(c, fetch, nullptr));
  if (!reply) return false;
  const xcb_rectangle_t* rects = xcb_xfixes_fetch_region_rectangles(reply.get());
  const int count = xcb_xfixes_fetch_region_rectangles_length(reply.get());
  changed->reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    changed->push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
  }
  return true;
}

}  // namespace platform::screen
