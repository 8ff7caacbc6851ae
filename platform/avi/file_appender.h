#pragma once

#include <sys/uio.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/avi/direct_writer.h"
#include "platform/avi/page_cache_trimmer.h"

namespace platform::avi {

// Owns the file descriptor of a file that is written front to back, with
// in-place patches to regions already written. Appends go to an offset kept
// here (never the descriptor's own position), so a failed append can be undone
// by cutting the file back to where it started.
// Appends go past the page cache where the file system allows (DirectWriter);
// elsewhere, and when it refuses later on, through the cache, whose finished
// parts leave it as they reach the disk (PageCacheTrimmer). Patches always go
// through the cache. Either way the file holds every byte appended or
// patched once Flush or Close returns.
class FileAppender {
 public:
  enum class WritePolicy {
    kPastCacheWherePossible,
    kThroughCache,
  };

  FileAppender() = default;
  ~FileAppender();
  FileAppender(const FileAppender&) = delete;
  FileAppender& operator=(const FileAppender&) = delete;

  // Creates the file, or opens an existing one and empties it at the first
  // append: a file that is never written to is never emptied. False when it
  // cannot be opened, is no regular file (a folder, FIFO, device: never
  // opened, never waited on) or another writer holds it; the file is locked
  // for writing until Close or Discard.
  bool Open(const std::filesystem::path& path,
            WritePolicy policy = WritePolicy::kPastCacheWherePossible);
  bool IsOpen() const { return fd >= 0; }

  // Writes the pieces back to back at the end; where `copies` is given, each
  // piece is copied by its entry there (nullptr: as it is). On failure
  // nothing of them stays: the file is cut back and End() is unchanged.
  bool Append(const iovec* pieces, int count, const PieceCopy* copies = nullptr);
  // Overwrites bytes inside the part already written.
  bool Patch(uint64_t offset, const void* data, size_t bytes);
  // Puts the last partial block of appended bytes into the file too, so that
  // a process killed after this leaves a file holding everything so far.
  // Without direct writes the file always does. False when that write failed.
  bool Flush();

  uint64_t End() const { return end; }
  // Whether appends bypass the page cache.
  bool WritesPastCache() const { return direct != nullptr; }
  // Whether the last failed append failed for want of space.
  bool LastFailureWasNoSpace() const { return lastError == ENOSPC || lastError == EDQUOT; }
  // errno of the last failed open, append or close; 0 when none failed.
  int LastError() const { return lastError; }
  // Cuts the file to End() (drops anything a failed append left) and closes it.
  bool Close();
  // Closes without finishing: a file this Open created is removed, an
  // existing one that was never appended to stays as it was.
  void Discard();

 private:
  bool AppendThroughCache(const iovec* pieces, int count, size_t total);
  bool AppendPastCache(const iovec* pieces, int count, size_t total, const PieceCopy* copies);
  // Writes what the direct writer holds through the cache and lets it go.
  bool LeavePastCache();
  bool Cut(uint64_t length);

  int fd = -1;
  uint64_t end = 0;
  std::unique_ptr<DirectWriter> direct;       // when appends go past the cache
  std::unique_ptr<PageCacheTrimmer> trimmer;  // when they go through it
  std::vector<uint8_t> copied;                // pieces copied on their way through the cache
  int lastError = 0;
  std::filesystem::path path;
  bool created = false;       // this Open made the file
  bool emptyPending = false;  // an existing file, not yet emptied
};

}  // namespace platform::avi
