#include "platform/settings/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

namespace platform::settings {

bool PosixFileOps::MakeDirectories(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  return !error && std::filesystem::is_directory(dir, error);
}

int PosixFileOps::CreateTemporary(const std::filesystem::path& dir,
                                  std::filesystem::path* created) {
  // The temporary file sits in the target's folder because a rename cannot cross file systems.
  // mkstemp overwrites the X's in place, so the string must be writable.
  std::string pattern = (dir / ".Glimmerbox.reg.XXXXXX").string();
  const int fd = mkstemp(pattern.data());
  if (fd >= 0) *created = pattern;
  return fd;
}

// write may take fewer bytes than asked: if it takes 4 of 10, the next turn sends the remaining 6.
bool PosixFileOps::WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool PosixFileOps::Sync(int fd) { return fsync(fd) == 0; }

bool PosixFileOps::Close(int fd) { return close(fd) == 0; }

bool PosixFileOps::Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool PosixFileOps::RenameWithoutReplacing(const std::filesystem::path& from,
                                          const std::filesystem::path& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Other errors, a taken name among them, are final; these two mean that the call or its flag is
  // not supported.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the flag: a second link fails when the name is taken.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  unlink(from.c_str());
  return true;
}

bool PosixFileOps::SyncDirectory(const std::filesystem::path& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

void PosixFileOps::Remove(const std::filesystem::path& path) { unlink(path.c_str()); }

PosixFileOps& DefaultFileOps() {
  static PosixFileOps ops;
  return ops;
}

bool ReplaceFileAtomically(FileOps& ops, const std::filesystem::path& target,
                           std::string_view bytes) {
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  if (!ops.MakeDirectories(dir)) return false;
  std::filesystem::path temporary;
  const int fd = ops.CreateTemporary(dir, &temporary);
  if (fd < 0) return false;
  const bool written = ops.WriteAll(fd, bytes) && ops.Sync(fd);
  const bool closed = ops.Close(fd);
  if (!written || !closed || !ops.Rename(temporary, target)) {
    const int reason = errno;  // for the caller to tell, past the clean-up
    ops.Remove(temporary);
    errno = reason;
    return false;
  }
  // The new contents are in place; a failed folder flush only means the
  // rename might not survive a power cut, so it is reported but not undone.
  return ops.SyncDirectory(dir);
}

namespace {

// Closes the descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd_) : fd(fd_) {}
  ~FileDescriptor() {
    if (fd >= 0) close(fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd; }

 private:
  int fd;
};

}  // namespace

ReadOutcome ReadRegularFile(const std::filesystem::path& path, std::size_t limit,
                            std::string* bytes) {
  bytes->clear();
  // Without O_NONBLOCK opening a FIFO waits until a writer comes.
  const FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return errno == ENOENT ? ReadOutcome::kMissing : ReadOutcome::kNotReadable;
  struct stat info {};
  // fstat looks at the opened file, not the path, so what is checked is what is read even if the
  // name changes hands.
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return ReadOutcome::kNotReadable;
  if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > limit)
    return ReadOutcome::kTooLarge;
  bytes->reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  // One byte past the limit tells a file that grew while it was read.
  while (bytes->size() <= limit) {
    // With a limit of 10 at most 11 bytes are taken in all: holding 11 ends the loop with
    // kTooLarge, while exactly 10 still needs a read that returns 0.
    const ssize_t n = read(file.get(), buffer, std::min(sizeof buffer, limit + 1 - bytes->size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      bytes->clear();
      return ReadOutcome::kNotReadable;
    }
    if (n == 0) return ReadOutcome::kRead;
    bytes->append(buffer, static_cast<std::size_t>(n));
  }
  bytes->clear();
  return ReadOutcome::kTooLarge;
}

std::filesystem::path FollowLinks(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  // As many links as the kernel itself follows before it gives up.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, error))) break;
    const std::filesystem::path target = std::filesystem::read_symlink(current, error);
    if (error) break;
    // A relative target counts from the link's own folder: a link /a/b to c leads to /a/c.
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return current;
}

bool KeepAside(FileOps& ops, const std::filesystem::path& file, std::filesystem::path* keptAs) {
  for (int n = 0; n < 100; ++n) {
    std::filesystem::path candidate = file;
    candidate += n == 0 ? std::string(".bad") : ".bad." + std::to_string(n);
    if (ops.RenameWithoutReplacing(file, candidate)) {
      if (keptAs != nullptr) *keptAs = candidate;
      return true;
    }
    // symlink_status does not follow links, so a dangling link also counts as a taken name.
    std::error_code error;
    // Only a taken name moves on to the next one.
    if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) return false;
  }
  return false;
}

}  // namespace platform::settings
