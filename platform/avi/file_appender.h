#pragma once

#include <sys/uio.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/avi/page_cache_trimmer.h"

namespace platform::avi {

// Owns the file descriptor of a file that is written front to back, with
// in-place patches to regions already written. Appends go to an offset kept
// here (never the descriptor's own position), so a failed append can be undone
// by cutting the file back to where it started.
// Finished parts of the file leave the page cache as they reach the disk.
class FileAppender {
 public:
  FileAppender() = default;
  ~FileAppender();
  FileAppender(const FileAppender&) = delete;
  FileAppender& operator=(const FileAppender&) = delete;

  // Creates the file, or opens an existing one and empties it at the first
  // append: a file that is never written to is never emptied. False when it
  // cannot be opened, is no regular file (a folder, FIFO, device: never
  // opened, never waited on) or another writer holds it; the file is locked
  // for writing until Close or Discard.
  bool Open(const std::filesystem::path& path);
  bool IsOpen() const { return fd_ >= 0; }

  // Writes the pieces back to back at the end. On failure nothing of them
  // stays: the file is cut back and End() is unchanged.
  bool Append(const iovec* pieces, int count);
  // Overwrites bytes inside the part already written.
  bool Patch(uint64_t offset, const void* data, size_t bytes);

  uint64_t End() const { return end_; }
  // Whether appends bypass the page cache. They never do yet: every append
  // goes through the cache, which the trimmer keeps small.
  bool WritesPastCache() const { return false; }
  // Whether the last failed append failed for want of space.
  bool LastFailureWasNoSpace() const { return lastError_ == ENOSPC || lastError_ == EDQUOT; }
  // errno of the last failed open, append or close; 0 when none failed.
  int LastError() const { return lastError_; }
  // Cuts the file to End() (drops anything a failed append left) and closes it.
  bool Close();
  // Closes without finishing: a file this Open created is removed, an
  // existing one that was never appended to stays as it was.
  void Discard();

 private:
  int fd_ = -1;
  uint64_t end_ = 0;
  std::unique_ptr<PageCacheTrimmer> trimmer_;
  int lastError_ = 0;
  std::filesystem::path path_;
  bool created_ = false;       // this Open made the file
  bool emptyPending_ = false;  // an existing file, not yet emptied
};

}  // namespace platform::avi
