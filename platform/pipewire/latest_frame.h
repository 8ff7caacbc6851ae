#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace platform::pipewire {

// The byte order of a stream's 32-bit pixels; the fourth byte is never read.
enum class PixelOrder { kBgrx, kRgbx };

// One picture of a screen-cast stream, copied out of the stream's buffer.
struct StreamPicture {
  std::vector<uint8_t> pixels;  // `height` top-down rows of `stride` bytes
  int width = 0;
  int height = 0;
  size_t stride = 0;
  PixelOrder order = PixelOrder::kBgrx;
  uint64_t sequence = 0;  // 0: no picture yet; counts up with each new one
};

// Where the stream's pointer is, in stream pixels.
struct StreamPointer {
  bool known = false;    // the stream has told a position
  bool visible = false;  // the pointer is over the streamed monitor
  int x = 0;
  int y = 0;
};

// The newest picture and pointer a stream delivered, kept until a newer one
// comes: a still screen sends nothing, and the reader repeats what it has.
//
// Threads: Publish* run on the stream's thread (one at a time); Read and
// WaitForPicture on any other thread. The copy is filled outside the lock and
// exchanged under it, so the reader never waits for a whole copy.
class LatestFrame {
 public:
  // Stream thread: copies `height` rows of `width` pixels.
  void PublishPicture(const uint8_t* rows, int width, int height, size_t stride, PixelOrder order) {
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    spare.pixels.resize(rowBytes * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
      const uint8_t* from = rows + stride * static_cast<size_t>(y);
      std::copy(from, from + rowBytes, spare.pixels.data() + rowBytes * static_cast<size_t>(y));
    }
    spare.width = width;
    spare.height = height;
    spare.stride = rowBytes;
    spare.order = order;
    {
      std::lock_guard guard(lock);
      spare.sequence = current.sequence + 1;
      std::swap(spare, current);
    }
    arrived.notify_all();
  }
  void PublishPointer(const StreamPointer& where) {
    std::lock_guard guard(lock);
    pointer = where;
  }

  // Any thread: calls `use(picture, pointer)` under the lock when there is a
  // picture; false when none has come yet.
  template <typename Use>
  bool Read(Use&& use) const {
    std::lock_guard guard(lock);
    if (current.sequence == 0) return false;
    use(current, pointer);
    return true;
  }

  // Waits until the first picture is there, at most `limit`.
  bool WaitForPicture(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock);
    return arrived.wait_for(guard, limit, [this] { return current.sequence != 0; });
  }

 private:
  StreamPicture spare;  // the stream thread's own
  mutable std::mutex lock;
  // Guarded by `lock`: the newest picture and pointer.
  StreamPicture current;
  StreamPointer pointer;
  std::condition_variable arrived;
};

}  // namespace platform::pipewire
