#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::screen {

// Our standard arrow pointer: black outline, white inside, softened outer edge.
// Its hot spot is its top-left pixel.
constexpr int kArrowWidth = 12;
constexpr int kArrowHeight = 19;

struct ArrowTexel {
  uint8_t alpha;  // 0 transparent .. 255 opaque
  uint8_t level;  // grey level of the colour: 0 black .. 255 white
};

// The arrow's pixel at (ax, ay) from its top-left corner; transparent outside.
ArrowTexel ArrowTexelAt(int ax, int ay);

// Blends the arrow into a bottom-up frame (row 0 of `frame` is the picture's
// bottom row) with its hot spot at (x, y), counted from the picture's top-left
// corner. Nothing is drawn when the hot spot lies outside the frame (the
// pointer is then not over the grabbed area); otherwise whatever falls beyond
// the right or bottom edge is clipped. Frames of 32 bits
// (blue, green, red, X; X is left alone) and 16 bits (5-5-5) are supported;
// false for any other depth or bad sizes.
bool DrawArrow(uint8_t* frame, int width, int height, size_t stride, int bitsPerPixel, int x,
               int y);
// As DrawArrow, into a top-down frame (row 0 is the picture's top row).
bool DrawArrowTopDown(uint8_t* frame, int width, int height, size_t stride, int bitsPerPixel, int x,
                      int y);

}  // namespace platform::screen
