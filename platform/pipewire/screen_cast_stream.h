#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/pipewire/latest_frame.h"

namespace platform::pipewire {

// Receives one screen-cast stream from a PipeWire daemon reached through a
// connection the desktop opened for us, keeping its newest picture and
// pointer in a LatestFrame. Takes 32-bit pixels (BGRx, BGRA, RGBx, RGBA) in
// shared memory, of any row stride; the pointer comes as cursor metadata.
//
// Threads: made, connected and destroyed on one thread (the GUI thread); the
// stream is served on PipeWire's own thread, which publishes into `frames`;
// Ended may be read on any thread. `frames` must outlive the stream.
class ScreenCastStream {
 public:
  explicit ScreenCastStream(LatestFrame& frames);
  ~ScreenCastStream();
  ScreenCastStream(const ScreenCastStream&) = delete;
  ScreenCastStream& operator=(const ScreenCastStream&) = delete;

  // Connects through `fd` (taken over, closed on failure too) to `node`,
  // asking for at most `maxRate` pictures a second (0: as many as it sends).
  bool Connect(int fd, uint32_t node, unsigned maxRate = 0);
  // Asks the connected stream for another most pictures a second (0: any).
  void SetMaxFrameRate(unsigned framesPerSecond);
  // The stream has gone: its node was removed, it failed, or the daemon
  // closed the connection. No picture comes any more.
  bool Ended() const { return ended.load(std::memory_order_acquire); }

  struct Parts;  // the PipeWire objects and their callbacks

 private:
  LatestFrame& frames;
  std::unique_ptr<Parts> parts;
  unsigned maxFrameRate = 0;  // the connecting thread's
  std::atomic<bool> ended{false};
};

}  // namespace platform::pipewire
