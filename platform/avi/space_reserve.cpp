/*
 * Reserves disk blocks by calling fallocate on an unnamed file and keeping its descriptor open,
 * since closing it is what frees them. Ensure and Regain report false only when the disk or quota
 * is full. Any other failure switches the reserve off for good and counts as success, so the
 * caller carries on without one.
 */
#include "platform/avi/space_reserve.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace platform::avi {

namespace {
bool IsNoSpace(int error) { return error == ENOSPC || error == EDQUOT; }
}  // namespace

bool SpaceReserve::Ensure(uint64_t bytes) {
  if (!supported) return true;
  if (fd < 0) {
    fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (IsNoSpace(errno)) return false;
      supported = false;
      return true;
    }
    heldBytes = 0;
  }
  if (bytes <= heldBytes) return true;
  // Grow in large steps so that this stays rare.
  const uint64_t target = bytes * 2;
  if (::fallocate(fd, 0, 0, static_cast<off_t>(target)) == 0) {
    heldBytes = target;
    return true;
  }
  // The doubled size may be all that failed: with 4 MB free, Ensure(3 MB) is refused 6 MB but
  // still gets 3 MB here.
  return Grow(bytes);
}

bool SpaceReserve::Regain(uint64_t bytes) {
  bytes = std::max(bytes, released);
  if (!supported || bytes <= heldBytes) return true;
  if (fd < 0 && !Ensure(0)) return false;
  return Grow(bytes);
}

bool SpaceReserve::Grow(uint64_t bytes) {
  if (fd < 0) return true;
  if (::fallocate(fd, 0, 0, static_cast<off_t>(bytes)) == 0) {
    heldBytes = bytes;
    return true;
  }
  if (IsNoSpace(errno)) return false;
  // A file system without fallocate: no reserve there.
  Release();
  supported = false;
  return true;
}

int SpaceReserve::TakeFile() {
  const int taken = fd;
  // A second release finds no file and leaves the remembered amount alone for Regain.
  if (taken >= 0) released = heldBytes;
  fd = -1;
  heldBytes = 0;
  return taken;
}

void SpaceReserve::ReleaseInBackground() {
  const int taken = TakeFile();
  if (taken >= 0) std::thread([taken] { ::close(taken); }).detach();
}

void SpaceReserve::Release() {
  const int taken = TakeFile();
  if (taken >= 0) ::close(taken);
}

}  // namespace platform::avi
