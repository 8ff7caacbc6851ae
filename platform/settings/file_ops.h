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

// Reads at most `limit` bytes of a file. False when it cannot be opened.
bool ReadFilePrefix(const std::filesystem::path& path, std::size_t limit, std::string* bytes);

}  // namespace platform::settings
