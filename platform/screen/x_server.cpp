/*
 * Probes a display by opening a connection and dropping it at once, keeping nothing.
 */
#include "platform/screen/x_server.h"

#include "platform/screen/xcb_handles.h"

namespace platform::screen {

bool XServerAnswers(const char* displayName) {
  XcbConnection connection(xcb_connect(displayName, nullptr));
  return connection && xcb_connection_has_error(connection.get()) == 0;
}

}  // namespace platform::screen
