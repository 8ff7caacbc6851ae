#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace platform::screen {

// XCB replies and errors are malloc'ed and freed by the receiver.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbPtr = std::unique_ptr<T, FreeDeleter>;

struct ConnectionDeleter {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

}  // namespace platform::screen
