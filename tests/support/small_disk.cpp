/*
 * Mounts a size-limited tmpfs over a TempDir, so that a test can fill it up or remount it
 * read-only. The result of the mount decides whether the destructor unmounts and whether
 * SetReadOnly can succeed.
 */
#include "support/small_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace testsupport {

SmallDisk::SmallDisk(uint64_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  if (::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, options.c_str()) == 0) {
    mounted = true;
  } else {
    why_ = std::string("cannot mount a tmpfs here (") + std::strerror(errno) + ")";
  }
}

SmallDisk::~SmallDisk() {
  // Detaching works even while files are still open. It runs before the dir member is destroyed,
  // so TempDir then removes the bare mount point.
  if (mounted) ::umount2(dir.path().c_str(), MNT_DETACH);
}

bool SmallDisk::Fill(const std::string& name) {
  const int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::vector<char> block(64 * 1024, 'f');
  size_t size = block.size();
  // Smaller and smaller writes take the last bytes too.
  while (size > 0) {
    if (::write(fd, block.data(), size) < 0) {
      if (errno != ENOSPC) break;
      // Halving goes from 65536 down to 1 and then to 0, which ends the loop once not even one
      // byte fits.
      size /= 2;
    }
  }
  // Taken before close(), which may change errno.
  const bool full = errno == ENOSPC;
  ::close(fd);
  return full;
}

bool SmallDisk::SetReadOnly(bool readOnly) {
  const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
  return mounted && ::mount("tmpfs", dir.path().c_str(), "tmpfs", flags, nullptr) == 0;
}

}  // namespace testsupport
