#pragma once

#include <cstdint>

namespace glimmerbox {

// Where recorded sound blocks go: the open movie. Called on the sound
// device's capture thread, one block at a time.
class SoundBlockSink {
 public:
  virtual ~SoundBlockSink() = default;
  // Appends one block of the format the recorder was opened with; false when
  // it could not be stored.
  virtual bool WriteSoundBlock(const void* samples, uint32_t byteCount) = 0;
};

}  // namespace glimmerbox
