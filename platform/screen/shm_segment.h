#pragma once

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>

namespace platform::screen {

// A System V shared memory block that the X server has attached as well, so that
// images can be read from the server without copying them through the socket.
// Owned by one connection; the connection must outlive the segment.
//
// A segment is mapped read-only on our side unless made writable: one that
// holds a frame gets the pointer arrow drawn into it.
class ShmSegment {
 public:
  enum class OurAccess { kReadOnly, kReadWrite };

  ShmSegment() = default;
  explicit ShmSegment(OurAccess access_) : access(access_) {}
  ~ShmSegment();
  ShmSegment(const ShmSegment&) = delete;
  ShmSegment& operator=(const ShmSegment&) = delete;

  // Makes sure the block holds at least `bytes`, replacing it with a larger one
  // when needed (never a smaller one). False when the block cannot be created or
  // the server refuses to attach it (e.g. a server on another machine).
  bool Reserve(xcb_connection_t* connection, size_t bytes);

  // Detaches and frees the block (also done by the destructor).
  void Release();

  xcb_shm_seg_t id() const { return segment; }
  const uint8_t* data() const { return data_; }
  // The block for writing; nullptr unless made kReadWrite.
  uint8_t* writableData() { return access == OurAccess::kReadWrite ? data_ : nullptr; }
  size_t size() const { return size_; }

 private:
  OurAccess access = OurAccess::kReadOnly;
  xcb_connection_t* connection = nullptr;
  xcb_shm_seg_t segment = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace platform::screen
