#include "platform/settings/file_ops.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace platform::settings {

bool PosixFileOps::MakeDirectories(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  return !error && std::filesystem::is_directory(dir, error);
}

int PosixFileOps::CreateTemporary(const std::filesystem::path& dir,
                                  std::filesystem::path* created) {
  std::string pattern = (dir / ".Glimmerbox.reg.XXXXXX").string();
  const int fd = mkstemp(pattern.data());
  if (fd >= 0) *created = pattern;
  return fd;
}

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
    ops.Remove(temporary);
    return false;
  }
  // The new contents are in place; a failed folder flush only means the
  // rename might not survive a power cut, so it is reported but not undone.
  return ops.SyncDirectory(dir);
}

bool ReadFilePrefix(const std::filesystem::path& path, std::size_t limit, std::string* bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bytes->clear();
  char buffer[65536];
  bool ok = true;
  while (bytes->size() < limit) {
    const ssize_t n = read(fd, buffer, std::min(sizeof buffer, limit - bytes->size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    bytes->append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return ok;
}

}  // namespace platform::settings
