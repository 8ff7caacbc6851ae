#pragma once

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdint>
#include <vector>

#include "platform/screen/xcb_handles.h"

namespace platform::screen {

// A rectangle of the root window, in pixels.
struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScreenRect&) const = default;
};

// Tells which parts of the screen the X server has drawn since the last look,
// through the DAMAGE extension, on a connection of its own. Watching the root
// window covers every window on the screen. The pointer is not part of what is
// drawn: moving it reports nothing. Use one object from one thread at a time.
class DamageWatch {
 public:
  DamageWatch() = default;
  DamageWatch(const DamageWatch&) = delete;
  DamageWatch& operator=(const DamageWatch&) = delete;

  // Connects to `displayName` (nullptr: $DISPLAY) and starts watching the
  // default screen. False when the display cannot be reached or lacks the
  // DAMAGE or XFIXES extension.
  bool Open(const char* displayName = nullptr);
  bool IsOpen() const { return connection != nullptr; }

  // Replaces `changed` with what was drawn since Open or the previous call, as
  // rectangles in root coordinates that do not overlap, and starts afresh.
  // False (and `changed` empty) when the connection has failed.
  bool TakeChanges(std::vector<ScreenRect>* changed);

  // TakeChanges in two halves, so that other requests (on any connection)
  // can wait for their answers together with it: AskChanges sends the take,
  // AwaitChanges reads its answer. What is drawn after the ask is in the next
  // take. False when the connection has failed or nothing was asked.
  bool AskChanges();
  bool AwaitChanges(std::vector<ScreenRect>* changed);

 private:
  void DropEvents();

  // The server frees the damage object and the region when the connection
  // closes, so the connection is all there is to release.
  XcbConnection connection;
  uint32_t damage = 0;
  uint32_t region = 0;
  bool asked = false;
  xcb_xfixes_fetch_region_cookie_t fetch{};
};

}  // namespace platform::screen
