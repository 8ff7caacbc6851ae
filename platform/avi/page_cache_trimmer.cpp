#include "platform/avi/page_cache_trimmer.h"

#include <fcntl.h>

namespace platform::avi {

PageCacheTrimmer::PageCacheTrimmer(int fd_) : fd(fd_), thread([this] { Run(); }) {}

PageCacheTrimmer::~PageCacheTrimmer() {
  {
    std::lock_guard guard(lock);
    stopping = true;
  }
  advanced.notify_one();
  thread.join();
}

void PageCacheTrimmer::Advance(uint64_t end_) {
  {
    std::lock_guard guard(lock);
    if (end_ / kStretchBytes == end / kStretchBytes) {
      end = end_;
      return;  // no stretch finished: nothing to wake the thread for
    }
    end = end_;
  }
  advanced.notify_one();
}

void PageCacheTrimmer::Run() {
  uint64_t sentEnd = 0;     // before this, on its way to the disk
  uint64_t droppedEnd = 0;  // before this, on the disk and out of the cache
  std::unique_lock guard(lock);
  for (;;) {
    advanced.wait(guard, [&] { return stopping || end - sentEnd >= kStretchBytes; });
    if (stopping) return;
    const uint64_t complete = end;
    guard.unlock();
    while (complete - sentEnd >= kStretchBytes) {
      (void)::sync_file_range(fd, static_cast<off_t>(sentEnd), kStretchBytes,
                              SYNC_FILE_RANGE_WRITE);
      sentEnd += kStretchBytes;
    }
    while (sentEnd - droppedEnd > kCachedStretches * kStretchBytes) {
      // Pages a patch dirtied again are written before they are dropped,
      // never dropped unwritten.
      (void)::sync_file_range(
          fd, static_cast<off_t>(droppedEnd), kStretchBytes,
          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
      (void)::posix_fadvise(fd, static_cast<off_t>(droppedEnd), kStretchBytes, POSIX_FADV_DONTNEED);
      droppedEnd += kStretchBytes;
    }
    guard.lock();
  }
}

}  // namespace platform::avi
