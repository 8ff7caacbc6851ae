/*
 * Blends a small built-in arrow into a frame in memory, at 32 or 16 bits per pixel. DrawArrow and
 * DrawArrowTopDown differ only in the row order they pass to DrawArrowRows, which checks the
 * frame, clips the arrow and asks ArrowTexelAt for the alpha and grey level of each pixel. One of
 * two blend functions then mixes these into the frame in place. No state is kept between calls.
 */
#include "platform/screen/arrow_pointer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace platform::screen {

namespace {

// '#' black, 'o' white, '+' half-transparent black, '.' transparent.
constexpr std::string_view kArrowArt[kArrowHeight] = {
    "#...........",  //
    "##..........",  //
    "#o#.........",  //
    "#oo#........",  //
    "#ooo#.......",  //
    "#oooo#......",  //
    "#ooooo#.....",  //
    "#oooooo#....",  //
    "#ooooooo#...",  //
    "#oooooooo#..",  //
    "#ooooooooo#.",  //
    "#oooooo#####",  //
    "#ooo#oo#+...",  //
    "#oo#+#oo#...",  //
    "#o#+.#oo#+..",  //
    "##+...#oo#..",  //
    "#+....#oo#+.",  //
    "......+#oo#.",  //
    ".......+##+.",  //
};

// A row of the wrong length stops the build; a short one would otherwise let ArrowTexelAt index
// past its end.
constexpr bool ArtHasTheDeclaredSize() {
  for (std::string_view row : kArrowArt) {
    if (row.size() != kArrowWidth) return false;
  }
  return true;
}
static_assert(ArtHasTheDeclaredSize());

// Adding 127 rounds to the nearest value: black at alpha 128 over 200 gives (200 * 127 + 127) /
// 255 = 100. Alpha 0 gives exactly under, and alpha 255 exactly level.
inline uint32_t Blend(uint32_t level, uint32_t alpha, uint32_t under) {
  return (level * alpha + under * (255 - alpha) + 127) / 255;
}

void BlendPixel32(uint8_t* p, ArrowTexel t) {
  for (int channel = 0; channel < 3; ++channel) {
    p[channel] = static_cast<uint8_t>(Blend(t.level, t.alpha, p[channel]));
  }
}

// The level is cut to five bits, 255 becoming 31, to match the channels. The top bit is not
// carried over, so a blended pixel has it clear.
void BlendPixel555(uint8_t* p, ArrowTexel t) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  const uint32_t level = t.level >> 3;
  uint16_t out = 0;
  for (int shift = 0; shift <= 10; shift += 5) {
    out |= static_cast<uint16_t>(Blend(level, t.alpha, (v >> shift) & 0x1f) << shift);
  }
  std::memcpy(p, &out, sizeof out);
}

// True means the arguments were usable, even if the hot spot lay outside and nothing was drawn.
bool DrawArrowRows(uint8_t* frame, int width, int height, size_t stride, int bitsPerPixel, int x,
                   int y, bool topDown) {
  if (frame == nullptr || width <= 0 || height <= 0) return false;
  if (bitsPerPixel != 32 && bitsPerPixel != 16) return false;
  const size_t pixelBytes = bitsPerPixel / 8;
  if (stride < static_cast<size_t>(width) * pixelBytes) return false;

  // The hot spot is the arrow's top-left pixel, so with it inside the frame only
  // the right and bottom edges can cut the arrow.
  if (x < 0 || y < 0 || x >= width || y >= height) return true;
  const int right = std::min(x + kArrowWidth, width);
  const int bottom = std::min(y + kArrowHeight, height);
  for (int fy = y; fy < bottom; ++fy) {
    // In a bottom-up frame of height 100, picture row 0 is stored in row 99.
    const int stored = topDown ? fy : height - 1 - fy;
    uint8_t* row = frame + static_cast<size_t>(stored) * stride;
    for (int fx = x; fx < right; ++fx) {
      const ArrowTexel texel = ArrowTexelAt(fx - x, fy - y);
      if (texel.alpha == 0) continue;
      uint8_t* p = row + static_cast<size_t>(fx) * pixelBytes;
      if (bitsPerPixel == 32) {
        BlendPixel32(p, texel);
      } else {
        BlendPixel555(p, texel);
      }
    }
  }
  return true;
}

}  // namespace

ArrowTexel ArrowTexelAt(int ax, int ay) {
  if (ax < 0 || ay < 0 || ax >= kArrowWidth || ay >= kArrowHeight) return {0, 0};
  switch (kArrowArt[ay][ax]) {
    case '#':
      return {255, 0};
    case 'o':
      return {255, 255};
    case '+':
      return {128, 0};
    default:
      return {0, 0};
  }
}

bool DrawArrow(uint8_t* frame, int width, int height, size_t stride, int bitsPerPixel, int x,
               int y) {
  return DrawArrowRows(frame, width, height, stride, bitsPerPixel, x, y, false);
}

bool DrawArrowTopDown(uint8_t* frame, int width, int height, size_t stride, int bitsPerPixel, int x,
                      int y) {
  return DrawArrowRows(frame, width, height, stride, bitsPerPixel, x, y, true);
}

}  // namespace platform::screen
