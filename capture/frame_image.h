#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

#include "platform/formats/bitmap_info.h"
#include "platform/formats/changed_rows.h"
#include "platform/screen/shm_segment.h"

namespace glimmerbox {

// One grabbed frame as a device-independent bitmap: the header with its unused
// colour entry, and a block of pixel rows. The rows are bottom-up, except in a
// frame read straight from the X server for an encoder (negative biHeight):
// top-down 32-bit rows whose fourth byte means nothing. The block is a C-heap
// block, or a shared memory segment the X server writes into; it is grown when
// a larger frame needs it and never shrunk; the holder frees it.
struct FrameImage {
  platform::BitmapInfo info{};
  uint8_t* pixels = nullptr;
  uint32_t capacity = 0;
  // Which picture of its screen source the pixels hold (0: none known), so
  // that the source can bring an older picture up to date by reading only
  // what changed since. Whoever changes the pixels otherwise sets it to 0.
  uint64_t picture = 0;
  // For a top-down frame: the rows that differ from the source's picture
  // handed out before it, so an encoder that converted that one converts
  // only these. Not known (since 0) unless the source says.
  platform::ChangedRows changes;
  // Owns the pixels when they lie in a segment shared with the X server
  // (nullptr for a heap block). Its connection outlives the frame.
  std::unique_ptr<platform::screen::ShmSegment> segment;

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
    std::swap(a.changes, b.changes);
    std::swap(a.segment, b.segment);
  }
  // Makes the pixels a heap block of at least `size` bytes, keeping what a
  // heap block held. False (and no pixels) when there is no room.
  bool ReserveHeap(uint32_t size) {
    if (segment) FreePixels();
    if (pixels != nullptr && capacity >= size) return true;
    picture = 0;
    auto* grown = static_cast<uint8_t*>(std::realloc(pixels, size));
    if (grown == nullptr) {
      FreePixels();
      return false;
    }
    pixels = grown;
    capacity = size;
    return true;
  }
  void FreePixels() {
    if (segment) {
      segment.reset();
    } else {
      std::free(pixels);
    }
    pixels = nullptr;
    capacity = 0;
    picture = 0;
  }
};

}  // namespace glimmerbox
