#pragma once

#include <cstdint>
#include <cstdlib>

#include "platform/formats/bitmap_info.h"

namespace glimmerbox {

// One grabbed frame as a device-independent bitmap: the header with its unused
// colour entry, and a C-heap block of bottom-up pixel rows. The block is grown
// when a larger frame needs it and never shrunk; the holder frees it.
struct FrameImage {
  platform::BitmapInfo info{};
  uint8_t* pixels = nullptr;
  uint32_t capacity = 0;

  FrameImage() = default;
  FrameImage(const FrameImage&) = delete;
  FrameImage& operator=(const FrameImage&) = delete;
  ~FrameImage() { FreePixels(); }

  const platform::BitmapInfoHeader& header() const { return info.bmiHeader; }

  void FreePixels() {
    std::free(pixels);
    pixels = nullptr;
    capacity = 0;
  }
};

}  // namespace glimmerbox
