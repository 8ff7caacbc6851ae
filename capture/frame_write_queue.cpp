#include "capture/frame_write_queue.h"

#include <algorithm>
#include <utility>

#include "capture/movie_writer.h"

namespace glimmerbox {

FrameWriteQueue::FrameWriteQueue(MovieWriter& writer_)
    : writer(writer_), thread([this] { WriteLoop(); }) {}

FrameWriteQueue::~FrameWriteQueue() {
  {
    std::lock_guard guard(lock);
    stopping = true;
  }
  frameQueued.notify_all();
  thread.join();
}

void FrameWriteQueue::SetFrameInterval(uint32_t intervalMs_) {
  std::lock_guard guard(lock);
  intervalMs = std::max<uint32_t>(intervalMs_, 1);
}

size_t FrameWriteQueue::FrameLimit(size_t frameBytes) const {
  const size_t byTime = (kBacklogMs + intervalMs - 1) / intervalMs;
  const size_t byBytes = kByteBudget / std::max<size_t>(frameBytes, 1);
  // Two at least: one being written while the next waits.
  return std::max<size_t>(2, std::min(byTime, byBytes));
}

void FrameWriteQueue::Submit(FrameImage& frame) {
  if (frame.pixels == nullptr) return;
  std::unique_lock guard(lock);
  const size_t limit = FrameLimit(frame.header().biSizeImage);
  frameWritten.wait(guard, [&] { return buffersInUse < limit; });
  std::unique_ptr<FrameImage> spare;
  if (idle.empty()) {
    spare = std::make_unique<FrameImage>();
  } else {
    spare = std::move(idle.back());
    idle.pop_back();
  }
  swap(*spare, frame);
  waiting.push_back(std::move(spare));
  ++buffersInUse;
  deepestBacklog = std::max(deepestBacklog, waiting.size());
  guard.unlock();
  frameQueued.notify_one();
}

void FrameWriteQueue::Drain() {
  std::unique_lock guard(lock);
  frameWritten.wait(guard, [&] { return buffersInUse == 0; });
}

void FrameWriteQueue::ReleaseBuffers() {
  std::lock_guard guard(lock);
  idle.clear();
}

size_t FrameWriteQueue::DeepestBacklog() const {
  std::lock_guard guard(lock);
  return deepestBacklog;
}

void FrameWriteQueue::WriteLoop() {
  std::unique_lock guard(lock);
  for (;;) {
    frameQueued.wait(guard, [&] { return stopping || !waiting.empty(); });
    if (waiting.empty()) return;  // stopping, and nothing left to write
    std::unique_ptr<FrameImage> frame = std::move(waiting.front());
    waiting.pop_front();
    guard.unlock();
    // A frame the movie refuses (disk full, codec error) is left out, as the
    // tick itself did when it wrote.
    writer.WriteVideoFrame(frame->pixels, frame->header().biSizeImage);
    guard.lock();
    idle.push_back(std::move(frame));
    --buffersInUse;
    frameWritten.notify_all();
  }
}

}  // namespace glimmerbox
