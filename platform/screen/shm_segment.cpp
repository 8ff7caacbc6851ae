/*
 * Creates a memory block, maps it here and has the X server attach it, keeping the three steps
 * together: the fields are set only once all have succeeded, and data_ being null means there is
 * no block.
 */
#include "platform/screen/shm_segment.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include "platform/screen/xcb_handles.h"

namespace platform::screen {

ShmSegment::~ShmSegment() { Release(); }

void ShmSegment::Release() {
  if (data_ == nullptr) return;
  xcb_shm_detach(connection, segment);
  // Nothing else may be sent for a while, and the server holds the memory until it sees the
  // detach.
  xcb_flush(connection);
  shmdt(data_);
  data_ = nullptr;
  size_ = 0;
  segment = 0;
}

bool ShmSegment::Reserve(xcb_connection_t* connection_, size_t bytes) {
  if (data_ != nullptr && size_ >= bytes) return true;
  Release();
  connection = connection_;

  const int shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (shmId < 0) return false;
  void* address = shmat(shmId, nullptr, access == OurAccess::kReadOnly ? SHM_RDONLY : 0);
  if (address == reinterpret_cast<void*>(-1)) {
    shmctl(shmId, IPC_RMID, nullptr);
    return false;
  }
  const xcb_shm_seg_t attached = xcb_generate_id(connection);
  // Waits for the server's answer, so the attach is settled before the block is marked for
  // removal.
  XcbPtr<xcb_generic_error_t> error(
      xcb_request_check(connection, xcb_shm_attach_checked(connection, attached, shmId, 0)));
  // Marked for removal now: the block disappears once both sides detach, even
  // if this process dies.
  shmctl(shmId, IPC_RMID, nullptr);
  if (error) {
    shmdt(address);
    return false;
  }
  segment = attached;
  data_ = static_cast<uint8_t*>(address);
  size_ = bytes;
  return true;
}

}  // namespace platform::screen
