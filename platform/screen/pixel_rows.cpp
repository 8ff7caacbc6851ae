/*
 * Turns rows of source pixels into two frame formats, 32-bit with an opaque top byte and 16-bit
 * 5-5-5, and fills rows with black. ConvertRow picks a loop by layout, and FrameBitsPerPixel tells
 * the size of the pixels it writes. Source and destination must not overlap, since the loops take
 * them as __restrict.
 */
#include "platform/screen/pixel_rows.h"

#include <cstring>

namespace platform::screen {

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;

// memcpy keeps unaligned access defined; the compiler turns these into plain
// loads and stores and vectorises the loops.
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }
inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, sizeof v); }

void ConvertBgrx32(const uint8_t* __restrict src, uint8_t* __restrict dst, int pixels) {
  for (int i = 0; i < pixels; ++i) Store32(dst + 4 * i, Load32(src + 4 * i) | kOpaque);
}

// The lowest green bit is masked off, so white 0xffff becomes 0x7fff and pure green 0x07e0 becomes
// 0x03e0.
void Convert565To555(const uint8_t* __restrict src, uint8_t* __restrict dst, int pixels) {
  for (int i = 0; i < pixels; ++i) {
    const uint16_t v = Load16(src + 2 * i);
    // Red and the top five bits of green move down one bit; blue stays.
    Store16(dst + 2 * i, static_cast<uint16_t>(((v >> 1) & 0x7fe0) | (v & 0x1f)));
  }
}

// Clears just the top bit, which 5-5-5 does not use.
void Convert555(const uint8_t* __restrict src, uint8_t* __restrict dst, int pixels) {
  for (int i = 0; i < pixels; ++i) Store16(dst + 2 * i, Load16(src + 2 * i) & 0x7fff);
}

}  // namespace

int FrameBitsPerPixel(SourceLayout layout) { return layout == SourceLayout::kBgrx32 ? 32 : 16; }

void ConvertRow(SourceLayout layout, const uint8_t* src, uint8_t* dst, int pixels) {
  switch (layout) {
    case SourceLayout::kBgrx32:
      ConvertBgrx32(src, dst, pixels);
      break;
    case SourceLayout::kRgb565:
      Convert565To555(src, dst, pixels);
      break;
    case SourceLayout::kRgb555:
      Convert555(src, dst, pixels);
      break;
  }
}

void FillBlack(int frameBitsPerPixel, uint8_t* dst, int pixels) {
  // A negative count would turn into a huge size in the memset below.
  if (pixels <= 0) return;
  if (frameBitsPerPixel == 32) {
    // Black still needs its top byte set here, so zeroing the memory would not do.
    for (int i = 0; i < pixels; ++i) Store32(dst + 4 * i, kOpaque);
  } else {
    std::memset(dst, 0, static_cast<size_t>(pixels) * (frameBitsPerPixel / 8));
  }
}

}  // namespace platform::screen
