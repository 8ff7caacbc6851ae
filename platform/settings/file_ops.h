#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform::settings {

// The file-system steps of an atomic replacement, one call per step, so that
// tests can make any single step fail.
class FileOps {
 public:
  virtual ~FileOps() = default;
  virtual bool MakeDirectories(const std::filesystem::path& dir) = 0;
  // Creates a new, empty, uniquely named file in `dir`; returns its descriptor or -1.
  virtual int CreateTemporary(const std::filesystem::path& dir, std::filesystem::path* created) = 0;
  virtual bool WriteAll(int fd, std::string_view bytes) = 0;
  virtual bool Sync(int fd) = 0;
  virtual bool Close(int fd) = 0;
  virtual bool Rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Renames only when nothing has the new name yet.
  virtual bool RenameWithoutReplacing(const std::filesystem::path& from,
                                      const std::filesystem::path& to) = 0;
  virtual bool SyncDirectory(const std::filesystem::path& dir) = 0;
  virtual void Remove(const std::filesystem::path& path) = 0;
};

// The real POSIX steps.
class PosixFileOps : public FileOps {
 public:
  bool MakeDirectories(const std::filesystem::path& dir) override;
  int CreateTemporary(const std::filesystem::path& dir, std::filesystem::path* created) override;
  bool WriteAll(int fd, std::string_view bytes) override;
  bool Sync(int fd) override;
  bool Close(int fd) override;
  bool Rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  bool RenameWithoutReplacing(const std::filesystem::path& from,
                              const std::filesystem::path& to) override;
  bool SyncDirectory(const std::filesystem::path& dir) override;
  void Remove(const std::filesystem::path& path) override;
};

PosixFileOps& DefaultFileOps();

// Replaces `target` with `bytes` so that a crash at any moment leaves either
// the old file or the new one: the bytes go to a temporary file in the same
// folder, which is flushed to disk and then renamed over the target; the
// folder is flushed last so the rename itself is durable. On failure the
// temporary file is removed and the target is untouched.
bool ReplaceFileAtomically(FileOps& ops, const std::filesystem::path& target,
                           std::string_view bytes);

enum class ReadOutcome {
  kRead,         // the whole file is in the bytes
  kMissing,      // nothing has that name
  kTooLarge,     // a regular file of more than the limit; nothing was read
  kNotReadable,  // not a regular file (folder, FIFO, device), no permission, or a read error
};

// Reads a whole regular file of at most `limit` bytes. Never waits for a
// writer or a device: the file is opened without blocking and anything but a
// regular file is let go at once, unread.
ReadOutcome ReadRegularFile(const std::filesystem::path& path, std::size_t limit,
                            std::string* bytes);

// The path a chain of symbolic links ends at, or `path` itself when it is no
// link. The end need not exist. A chain that does not end (a loop) gives the
// last path reached, which then cannot be opened.
std::filesystem::path FollowLinks(const std::filesystem::path& path);

// Moves `file` out of the way, to the first of "<name>.bad", "<name>.bad.1",
// … "<name>.bad.99" that is free, so its bytes are kept before a new file takes
// its name. `keptAs` (may be null) receives the new name.
bool KeepAside(FileOps& ops, const std::filesystem::path& file, std::filesystem::path* keptAs);

}  // namespace platform::settings
