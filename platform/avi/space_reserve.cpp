/*
 * Takes disk space by growing an unnamed file with fallocate and gives it back by closing the
 * descriptor. Ensure and Regain both end in Grow, which returns false only for a full disk or
 * quota; any other failure turns the reserve off for good and counts as success. Both release
 * calls go through TakeFile, so a later Ensure or Regain opens a new file.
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
  if (!supported_) return true;
  if (fd_ < 0) {
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      if (IsNoSpace(errno)) return false;
      supported_ = false;
      return true;
    }
    bytes_ = 0;
  }
  if (bytes <= bytes_) return true;
  // Grow in large steps so that this stays rare.
  const uint64_t target = bytes * 2;
  if (::fallocate(fd_, 0, 0, static_cast<off_t>(target)) == 0) {
    bytes_ = target;
    return true;
  }
  // The doubled size was refused, but the size asked for may still fit: for 10 MB, 20 MB is tried
  // first, then 10.
  return Grow(bytes);
}

bool SpaceReserve::Regain(uint64_t bytes) {
  bytes = std::max(bytes, released_);
  if (!supported_ || bytes <= bytes_) return true;
  // Ensure(0) just opens the file, since no bytes are missing yet.
  if (fd_ < 0 && !Ensure(0)) return false;
  return Grow(bytes);
}

bool SpaceReserve::Grow(uint64_t bytes) {
  if (fd_ < 0) return true;
  if (::fallocate(fd_, 0, 0, static_cast<off_t>(bytes)) == 0) {
    bytes_ = bytes;
    return true;
  }
  if (IsNoSpace(errno)) return false;
  // A file system without fallocate: no reserve there.
  Release();
  supported_ = false;
  return true;
}

int SpaceReserve::TakeFile() {
  const int fd = fd_;
  if (fd >= 0) released_ = bytes_;
  fd_ = -1;
  bytes_ = 0;
  return fd;
}

void SpaceReserve::ReleaseInBackground() {
  const int fd = TakeFile();
  if (fd >= 0) std::thread([fd] { ::close(fd); }).detach();
}

void SpaceReserve::Release() {
  const int fd = TakeFile();
  if (fd >= 0) ::close(fd);
}

}  // namespace platform::avi
