#pragma once

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>

namespace platform::screen {

// A System V shared memory block that the X server has attached as well, so that
// images can be read from the server without copying them through the socket.
// Owned by one connection; the connection must outlive the segment.
class ShmSegment {
 public:
  ShmSegment() = default;
  ~ShmSegment();
  ShmSegment(const ShmSegment&) = delete;
  ShmSegment& operator=(const ShmSegment&) = delete;

  // Makes sure the block holds at least `bytes`, replacing it with a larger one
  // when needed (never a smaller one). False when the block cannot be created or
  // the server refuses to attach it (e.g. a server on another machine).
  bool Reserve(xcb_connection_t* connection, size_t bytes);

  // Detaches and frees the block (also done by the destructor).
  void Release();

  xcb_shm_seg_t id() const { return segment_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  xcb_connection_t* connection_ = nullptr;
  xcb_shm_seg_t segment_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace platform::screen
