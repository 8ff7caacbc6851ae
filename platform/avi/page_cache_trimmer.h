#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace platform::avi {

// Keeps a file that is written front to back from filling the page cache.
//
// A recording streams gigabytes that nobody reads back soon. Left to the page
// cache, every new page costs the writer a fresh allocation, and the kernel's
// late flushes come in bursts that stall writes. So a thread of its own sends
// each finished stretch of the file to the disk at once and, a few stretches
// later, waits for it to be on the disk and drops it from the cache. The
// waiting happens here, never in the writer: when the disk falls behind for a
// while, the page cache takes up the slack as it would without this.
//
// Threads: made and destroyed with its file (on the GUI thread in the
// program); Advance comes from whichever thread appends to the file, one at a
// time (the movie's lock sees to that); the trimmer's own thread does the rest.
class PageCacheTrimmer {
 public:
  static constexpr uint64_t kStretchBytes = 16ull << 20;
  // Stretches sent to the disk but still cached behind the one being written.
  static constexpr uint64_t kCachedStretches = 4;

  explicit PageCacheTrimmer(int fd);
  ~PageCacheTrimmer();  // stops at once; what is left stays to the kernel
  PageCacheTrimmer(const PageCacheTrimmer&) = delete;
  PageCacheTrimmer& operator=(const PageCacheTrimmer&) = delete;

  // The file is complete up to `end`; everything before it may be trimmed.
  void Advance(uint64_t end);

 private:
  void Run();

  const int fd;
  // Guards `end` and `stopping`, which the writer sets and the trimmer's thread waits on.
  std::mutex lock;
  std::condition_variable advanced;
  uint64_t end = 0;
  bool stopping = false;
  std::thread thread;  // last: starts once everything above is ready
};

}  // namespace platform::avi
