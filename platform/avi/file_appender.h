#pragma once

#include <sys/uio.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace platform::avi {

// Owns the file descriptor of a file that is written front to back, with
// in-place patches to regions already written. Appends go to an offset kept
// here (never the descriptor's own position), so a failed append can be undone
// by cutting the file back to where it started.
//
// A recording streams gigabytes that nobody reads back soon. Left to the page
// cache, every new page costs the writer a fresh allocation, and the kernel's
// late flushes come in bursts that stall writes for tens of milliseconds. So
// each finished stretch of the file is sent to the disk at once, and a stretch
// a few behind, which is on the disk by then, is dropped from the cache.
class FileAppender {
 public:
  FileAppender() = default;
  ~FileAppender();
  FileAppender(const FileAppender&) = delete;
  FileAppender& operator=(const FileAppender&) = delete;

  // Creates or empties the file. False when it cannot be opened.
  bool Open(const std::filesystem::path& path);
  bool IsOpen() const { return fd_ >= 0; }

  // Writes the pieces back to back at the end. On failure nothing of them
  // stays: the file is cut back and End() is unchanged.
  bool Append(const iovec* pieces, int count);
  // Overwrites bytes inside the part already written.
  bool Patch(uint64_t offset, const void* data, size_t bytes);

  uint64_t End() const { return end_; }
  // Bytes of one stretch handed to the disk in one go, and how many stretches
  // stay cached behind the one being written.
  static constexpr uint64_t kStretchBytes = 16ull << 20;
  static constexpr uint64_t kCachedStretches = 4;
  // Whether the last failed append failed for want of space.
  bool LastFailureWasNoSpace() const { return lastError_ == ENOSPC || lastError_ == EDQUOT; }
  // Cuts the file to End() (drops anything a failed append left) and closes it.
  bool Close();

 private:
  void HandFinishedStretchesToDisk();

  int fd_ = -1;
  uint64_t end_ = 0;
  uint64_t flushedEnd_ = 0;  // the file before this is on its way to the disk
  uint64_t droppedEnd_ = 0;  // the file before this is on the disk and out of the cache
  int lastError_ = 0;
};

}  // namespace platform::avi
