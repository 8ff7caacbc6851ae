#pragma once

#include <cstdint>
#include <cstdlib>
#include <utility>

#include "platform/formats/bitmap_info.h"

namespace glimmerbox {

// One grabbed frame as a device-independent bitmap: the header with its unused
// colour entry, and a C-heap block of bottom-up pixel rows. The block is grown
// when a larger frame needs it and never shrunk; the holder frees it.
struct FrameImage {
  platform::BitmapInfo info{};
  uint8_t* pixels = nullptr;
  uint32_t capacity = 0;
  // Which picture of its screen source the pixels hold (0: none known), so
  // that the source can bring an older picture up to date by reading only
  // what changed since. Whoever changes the pixels otherwise sets it to 0.
  uint64_t picture = 0;

  FrameImage() = default;
  FrameImage(const FrameImage&) = delete;
  FrameImage& operator=(const FrameImage&) = delete;
  ~FrameImage() { FreePixels(); }

  const platform::BitmapInfoHeader& header() const { return info.bmiHeader; }

  // Exchanges the pixel blocks and headers of two frames, without copying pixels.
  friend void swap(FrameImage& a, FrameImage& b) noexcept {
    std::swap(a.info, b.info);
    std::swap(a.pixels, b.pixels);
    std::swap(a.capacity, b.capacity);
    std::swap(a.picture, b.picture);
  }
  void FreePixels() {
    std::free(pixels);
    pixels = nullptr;
    capacity = 0;
    picture = 0;
  }
};

}  // namespace glimmerbox
