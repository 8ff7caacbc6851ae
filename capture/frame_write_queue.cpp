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
  frameLimit = FrameLimit(frame.header().biSizeImage);
  frameWritten.wait(guard, [&] { return buffersInUse < frameLimit; });
  std::unique_ptr<FrameImage> spare;
  if (lastWritten && entriesPending == 0) {
    // Nothing waits that could repeat it, and the frame handed over now is
    // the one any later repeat stores: the frame kept for repeats is free,
    // and the most recently used buffer is the one the next grab fills. So a
    // writer that keeps up takes turns with two buffers, not three.
    spare = std::move(lastWritten);
  } else if (idle.empty()) {
    spare = std::make_unique<FrameImage>();
  } else {
    spare = std::move(idle.back());
    idle.pop_back();
  }
  swap(*spare, frame);
  ++buffersInUse;
  Enqueue(std::move(spare), guard);
}

void FrameWriteQueue::SubmitRepeat() {
  std::unique_lock guard(lock);
  // A repeat holds no buffer, but an uncompressed one costs the writer a whole
  // frame's write: a writer that is behind holds repeats back as it does frames.
  frameWritten.wait(guard, [&] { return waiting.size() < frameLimit; });
  Enqueue(nullptr, guard);
}

void FrameWriteQueue::Enqueue(std::unique_ptr<FrameImage> entry,
                              std::unique_lock<std::mutex>& guard) {
  waiting.push_back(std::move(entry));
  ++entriesPending;
  deepestBacklog = std::max(deepestBacklog, waiting.size());
  guard.unlock();
  frameQueued.notify_one();
}

void FrameWriteQueue::Drain() {
  std::unique_lock guard(lock);
  frameWritten.wait(guard, [&] { return entriesPending == 0; });
}

void FrameWriteQueue::AddSpare(std::unique_ptr<FrameImage> spare) {
  std::lock_guard guard(lock);
  idle.push_back(std::move(spare));
}

void FrameWriteQueue::ReleaseBuffers() {
  std::lock_guard guard(lock);
  idle.clear();
  lastWritten.reset();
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
    // Only this thread replaces lastWritten while the queue runs; Submit
    // takes it only while nothing is pending, so never while a repeat reads it.
    const FrameImage* previous = lastWritten.get();
    guard.unlock();
    // A frame the movie refuses (disk full, codec error) is left out, as the
    // tick itself did when it wrote.
    bool keep = false;
    if (frame) {
      // A top-down frame (negative height) holds the screen's rows as read.
      if (frame->header().biHeight < 0) {
        writer.WriteTopDownFrame(frame->pixels, frame->header().biSizeImage, frame->changes);
      } else {
        writer.WriteVideoFrame(frame->pixels, frame->header().biSizeImage);
      }
      keep = writer.RepeatsNeedLastFrame();
    } else {
      writer.WriteRepeatedFrame(previous ? previous->pixels : nullptr,
                                previous ? previous->header().biSizeImage : 0);
    }
    guard.lock();
    if (frame) {
      --buffersInUse;
      if (lastWritten) idle.push_back(std::move(lastWritten));
      if (keep) {
        lastWritten = std::move(frame);
      } else {
        idle.push_back(std::move(frame));
      }
    }
    --entriesPending;
    frameWritten.notify_all();
  }
}

}  // namespace glimmerbox
