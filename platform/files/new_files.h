#pragma once

#include <sys/types.h>
#include <cerrno>

#include <filesystem>

namespace platform::files {

// errno-style reasons these functions give besides the kernel's own.
// The name is a FIFO, a device or a socket: nothing that a file is written to.
inline constexpr int kNotRegularFile = ENODEV;
// Another process (or another open of this one) holds the file's write lock.
inline constexpr int kLockedByAnotherWriter = EBUSY;

// 0 when `path` is missing or a regular file (a link is followed); otherwise
// the reason it cannot be written as one: EISDIR for a folder,
// kNotRegularFile for anything else. Never opens the name.
int ReasonNotRegular(const std::filesystem::path& path);

// Opens `path` for writing as a regular file without ever blocking: creates it
// (O_EXCL, `mode` less the umask) or opens the one that is there without
// emptying it. A folder, FIFO, device or socket at the name is refused before
// it is opened, and again after (fstat) should it have been swapped in
// between. Returns the descriptor (close-on-exec, blocking writes) or -1 with
// *error set; *created tells whether this call made the file.
int OpenRegularForWriting(const std::filesystem::path& path, mode_t mode, bool* created,
                          int* error);

// Takes an open file description lock (F_OFD_SETLK) for writing on the whole
// file, held until the descriptor is closed. False with *error set to
// kLockedByAnotherWriter when another writer holds it; a file system that has
// no locks at all (EINVAL, ENOLCK) is let through.
bool LockForOneWriter(int fd, int* error);

// Creates a new, empty file beside `target` to be renamed over it once whole:
// "<target>.part", or "<target>.<random>.part" when that name is taken by
// anything at all (a planted link, FIFO or device is left untouched, never
// opened). O_CREAT | O_EXCL | O_NOFOLLOW, mode 0666 less the umask. Returns
// the descriptor and sets *created, or -1 with *error set.
int CreateTemporaryBeside(const std::filesystem::path& target, std::filesystem::path* created,
                          int* error);

}  // namespace platform::files
