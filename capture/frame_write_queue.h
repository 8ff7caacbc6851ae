#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/frame_image.h"

namespace glimmerbox {

class MovieWriter;

// Writes grabbed frames into the movie on a thread of its own, so that a disk
// that stalls for a moment or a codec that takes a while never holds up the
// next grab. Frames travel in a pool of buffers that grows only while the
// writer is behind, up to a quarter of a second of frames (and a byte budget);
// beyond that, handing a frame over waits for the writer, which is how a
// codec slower than the frame rate makes the timer skip ticks. A tick whose
// picture did not change hands over a repeat instead: no buffer travels, and
// the writer stores the frame before it again at that place in the movie.
// When the movie repeats a frame from its pixels (uncompressed), the buffer
// written last stays out of the idle pool until a newer frame is handed over
// (and then, with nothing waiting, it is the caller's next buffer).
//
// Threads: Submit and SubmitRepeat run on whichever thread ticks (the timer thread, or the GUI
// thread for the first frame of a start or resume, never both at once); the
// queue's own frame writer thread calls MovieWriter::WriteVideoFrame (or
// WriteTopDownFrame) and WriteRepeatedFrame; the other operations are called on the GUI thread.
class FrameWriteQueue {
 public:
  static constexpr uint32_t kBacklogMs = 250;
  static constexpr size_t kByteBudget = size_t{256} << 20;

  explicit FrameWriteQueue(MovieWriter& writer);  // GUI thread
  ~FrameWriteQueue();  // GUI thread; writes what is queued, then ends the thread
  FrameWriteQueue(const FrameWriteQueue&) = delete;
  FrameWriteQueue& operator=(const FrameWriteQueue&) = delete;

  // Sets how many frames may wait, from the tick interval. GUI thread.
  void SetFrameInterval(uint32_t intervalMs);
  // Takes the frame's pixels for writing and leaves the frame an idle buffer
  // of undefined content in exchange. A frame without pixels is not written.
  // The ticking thread (timer or GUI).
  void Submit(FrameImage& frame);
  // Asks for the previous frame once more, in tick order, for a tick whose
  // picture is the same as the one before. Nothing is copied or grabbed. The
  // ticking thread.
  void SubmitRepeat();
  // Returns once every frame and repeat handed over is in the movie. GUI thread.
  void Drain();
  // Adds a buffer made ready ahead to the idle pool, for the ticks to take
  // when the writer falls behind. GUI thread, no tick running.
  void AddSpare(std::unique_ptr<FrameImage> spare);
  // Frees the idle buffers and the one kept for repeats (between recordings).
  // GUI thread, no tick running.
  void ReleaseBuffers();

  // Most frames and repeats that waited at one time since the queue was made. Any thread.
  size_t DeepestBacklog() const;

 private:
  void WriteLoop();
  size_t FrameLimit(size_t frameBytes) const;
  void Enqueue(std::unique_ptr<FrameImage> entry, std::unique_lock<std::mutex>& guard);

  MovieWriter& writer;
  // Guards every field from here to `thread`; both conditions wait on it.
  mutable std::mutex lock;
  std::condition_variable frameQueued;   // a frame waits, or the queue is stopping
  std::condition_variable frameWritten;  // a buffer came back from the writer
  // Handed over, oldest first; an empty pointer is a repeat of the frame before.
  std::deque<std::unique_ptr<FrameImage>> waiting;
  std::vector<std::unique_ptr<FrameImage>> idle;
  // The frame written last, kept while the movie repeats frames from their pixels.
  std::unique_ptr<FrameImage> lastWritten;
  size_t buffersInUse = 0;    // waiting or being written (lastWritten not counted)
  size_t entriesPending = 0;  // frames and repeats waiting or being written
  size_t frameLimit = 2;      // buffers in use at most, from the last frame's size
  size_t deepestBacklog = 0;
  uint32_t intervalMs = 1000;
  bool stopping = false;
  std::thread thread;  // the frame writer; last: starts once everything above is ready
};

}  // namespace glimmerbox
