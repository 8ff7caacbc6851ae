#include "platform/files/new_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

namespace platform::files {

namespace {

int ReasonForMode(mode_t mode) {
  if (S_ISREG(mode)) return 0;
  return S_ISDIR(mode) ? EISDIR : kNotRegularFile;
}

std::string RandomTag() {
  uint32_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    // No entropy yet (early boot): the tag only has to differ from the names
    // already there, which O_EXCL checks anyway.
    static uint32_t counter = 0;
    bits = static_cast<uint32_t>(getpid()) * 2654435761u + ++counter;
  }
  char tag[9];
  std::snprintf(tag, sizeof tag, "%08x", bits);
  return tag;
}

}  // namespace

int ReasonNotRegular(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;  // missing: it can be created
  return ReasonForMode(info.st_mode);
}

int OpenRegularForWriting(const std::filesystem::path& path, mode_t mode, bool* created,
                          int* error) {
  *created = false;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
  if (fd >= 0) {
    *created = true;
    return fd;
  }
  if (errno != EEXIST) {
    *error = errno;
    return -1;
  }
  // Something is there. A device is never opened (opening one can act on it);
  // a FIFO is opened without waiting for a reader (ENXIO when none is there).
  if (const int reason = ReasonNotRegular(path); reason != 0) {
    *error = reason;
    return -1;
  }
  fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno == ENXIO ? kNotRegularFile : errno;
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || ReasonForMode(info.st_mode) != 0) {
    *error = ReasonForMode(info.st_mode) != 0 ? ReasonForMode(info.st_mode) : errno;
    ::close(fd);
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    *error = errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

bool LockForOneWriter(int fd, int* error) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;  // l_start 0, l_len 0: the whole file, also as it grows
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
  if (errno == EINVAL || errno == ENOLCK) return true;  // no locks here: nothing to share
  *error = errno == EAGAIN || errno == EACCES ? kLockedByAnotherWriter : errno;
  return false;
}

int CreateTemporaryBeside(const std::filesystem::path& target, std::filesystem::path* created,
                          int* error) {
  const std::string base = target.string();
  for (int attempt = 0; attempt < 32; ++attempt) {
    std::string name = attempt == 0 ? base + ".part" : base + "." + RandomTag() + ".part";
    const int fd =
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *created = std::move(name);
      return fd;
    }
    if (errno != EEXIST) {
      *error = errno;
      return -1;
    }
  }
  *error = EEXIST;
  return -1;
}

}  // namespace platform::files
