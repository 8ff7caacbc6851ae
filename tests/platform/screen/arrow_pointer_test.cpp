/*
 * Draws an arrow pointer into raw 32-bit and 16-bit frames and compares each pixel with what
 * ArrowTexelAt says the arrow has there. The background is a formula of the position, so the
 * earlier value of a pixel is computed again instead of saved. Guard bytes around the frame and
 * padding after each row reveal writes outside the pixels. The parameterized test runs this for
 * several hot spots, and the plain tests check the arrow's shape and the arguments that are
 * refused.
 */
#include "platform/screen/arrow_pointer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <tuple>
#include <vector>

namespace platform::screen {
namespace {

constexpr int kWidth = 40;
constexpr int kHeight = 30;
constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0x5A;

// A bottom-up frame of mid-level pixels (each channel away from both black and
// white, so every arrow pixel shows) inside guard bytes, with padded rows.
struct GuardedFrame {
  // A 32-bit row takes 40 * 4 + 8 = 168 bytes and a 16-bit row 88. Set does not write the last 8
  // of them, so they keep kGuardByte.
  explicit GuardedFrame(int bits)
      : bits(bits),
        stride(static_cast<size_t>(kWidth) * bits / 8 + 8),
        memory(kGuard * 2 + stride * kHeight, kGuardByte) {
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) Set(x, y, Background(x, y));
    }
  }
  uint8_t* pixels() { return memory.data() + kGuard; }
  uint8_t* At(int x, int y) {
    // Rows are stored bottom-up: y = 29 starts at pixels() and y = 0 lies 29 strides further on.
    return pixels() + static_cast<size_t>(kHeight - 1 - y) * stride + x * (bits / 8);
  }
  uint32_t Get(int x, int y) {
    // Starts at zero because a 16-bit pixel fills only two of the four bytes, the low ones on a
    // little-endian machine.
    uint32_t v = 0;
    std::memcpy(&v, At(x, y), bits / 8);
    return v;
  }
  void Set(int x, int y, uint32_t v) { std::memcpy(At(x, y), &v, bits / 8); }
  uint32_t Background(int x, int y) const {
    // The level runs from 0x40 to 0xBF, which puts green between 0xA0 and 0x61. In 16-bit frames
    // the levels are 8 to 23 of 31 and green 20 to 13. The nonzero fourth byte lets the test see
    // whether drawing changes it.
    const uint32_t level = 0x40 + static_cast<uint32_t>(x * 7 + y * 13) % 0x80;
    if (bits == 32) return 0x11000000u | level << 16 | (0xC0 - level / 2) << 8 | level;
    const uint32_t l5 = level >> 3;
    return l5 << 10 | (24 - l5 / 2) << 5 | l5;
  }
  int bits;
  // Must stay declared before `memory`, whose size is computed from it, since members are
  // initialised in declaration order.
  size_t stride;
  std::vector<uint8_t> memory;
};

// Each colour channel of a pixel, blue first.
std::vector<uint32_t> Channels(uint32_t v, int bits) {
  if (bits == 32) return {v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff};
  return {v & 0x1f, (v >> 5) & 0x1f, (v >> 10) & 0x1f};
}

using ArrowCase = std::tuple<int, std::pair<int, int>>;
// Each parameter holds the bits per pixel and then the hot spot as an x, y pair.
class ArrowDrawing : public testing::TestWithParam<ArrowCase> {};

TEST_P(ArrowDrawing, BlendsTheArrowAtItsHotSpotAndTouchesNothingElse) {
  const auto [bits, at] = GetParam();
  const auto [hx, hy] = at;
  GuardedFrame frame(bits);
  ASSERT_TRUE(DrawArrow(frame.pixels(), kWidth, kHeight, frame.stride, bits, hx, hy));

  // The hot spot decides for the whole arrow: at (-3, 10) part of the shape would reach into the
  // frame, yet nothing may be drawn.
  const bool hotSpotInside = hx >= 0 && hy >= 0 && hx < kWidth && hy < kHeight;
  const uint32_t full = bits == 32 ? 0xff : 0x1f;
  int drawn = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
      const uint32_t before = frame.Background(x, y);
      const uint32_t after = frame.Get(x, y);
      // Texel coordinates count from the hot spot, so with the arrow at (5, 5) pixel (7, 9) must
      // show texel (2, 4).
      const ArrowTexel t = hotSpotInside ? ArrowTexelAt(static_cast<int>(int64_t{x} - hx),
                                                        static_cast<int>(int64_t{y} - hy))
                                         : ArrowTexel{0, 0};
      if (t.alpha == 0) {
        ASSERT_EQ(after, before);
        continue;
      }
      ++drawn;
      const auto was = Channels(before, bits);
      const auto now = Channels(after, bits);
      for (size_t c = 0; c < 3; ++c) {
        if (t.alpha == 255) {
          // A fully covered pixel loses its background: it becomes black for level 0 and the
          // channel's maximum otherwise, 0x1f in 16-bit frames.
          ASSERT_EQ(now[c], t.level == 0 ? 0u : full);
        } else {  // a half-covered black edge: darker, but not black
          ASSERT_LT(now[c], was[c]);
          // The added 1 allows for rounding: a channel of 21 may drop to 9 but no lower.
          ASSERT_GE(now[c] + 1, was[c] / 2);
        }
      }
      if (bits == 32) {
        ASSERT_EQ(after >> 24, before >> 24) << "fourth byte left alone";
      } else {
        // The three 5-bit colours leave the top bit unused, and it has to stay clear.
        ASSERT_EQ(after & 0x8000, 0u);
      }
    }
  }
  if (hotSpotInside) {
    EXPECT_EQ(frame.Get(hx, hy) & (bits == 32 ? 0xffffffu : 0x7fffu), 0u) << "black tip";
    EXPECT_GT(drawn, 0);
  } else {
    EXPECT_EQ(drawn, 0);
  }
  // Guards and row padding keep their bytes.
  for (size_t i = 0; i < kGuard; ++i) {
    // Checks both guards in one pass, from the outer ends of the memory inwards.
    ASSERT_EQ(frame.memory[i], kGuardByte);
    ASSERT_EQ(frame.memory[frame.memory.size() - 1 - i], kGuardByte);
  }
  for (int row = 0; row < kHeight; ++row) {
    for (size_t i = static_cast<size_t>(kWidth) * bits / 8; i < frame.stride; ++i) {
      ASSERT_EQ(frame.pixels()[row * frame.stride + i], kGuardByte) << "padding of row " << row;
    }
  }
}

// Two depths with eight hot spots make 16 runs. The last position would overflow an int if the
// arrow's size were simply added to it.
INSTANTIATE_TEST_SUITE_P(
    Positions, ArrowDrawing,
    testing::Combine(testing::Values(32, 16),
                     testing::Values(std::pair{5, 5},                     // whole arrow inside
                                     std::pair{0, 0},                     // at the top-left corner
                                     std::pair{33, 20},                   // cut by right and bottom
                                     std::pair{kWidth - 1, kHeight - 1},  // only the tip
                                     std::pair{kWidth, 10},  // just beyond the right edge
                                     std::pair{-1, -1},      // just above and left: no tip
                                     std::pair{-3, 10},      // left of the frame
                                     std::pair{INT_MAX, INT_MIN})));

TEST(ArrowDrawing, TheWholeArrowIsOutlinedAndFilled) {
  // The tip is black, the art has white inside, and every white pixel is
  // bordered: no white pixel touches a transparent one.
  EXPECT_EQ(ArrowTexelAt(0, 0).alpha, 255);
  EXPECT_EQ(ArrowTexelAt(0, 0).level, 0);
  int white = 0;
  for (int y = 0; y < kArrowHeight; ++y) {
    for (int x = 0; x < kArrowWidth; ++x) {
      const ArrowTexel t = ArrowTexelAt(x, y);
      if (t.alpha != 255 || t.level != 255) continue;
      ++white;
      for (const auto& [dx, dy] :
           {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
        // A neighbour may lie outside the art, where alpha is 0 as well, so a white pixel on the
        // art's border fails too.
        EXPECT_NE(ArrowTexelAt(x + dx, y + dy).alpha, 0) << x << "," << y;
      }
    }
  }
  // Without this count, art with no white pixels would pass the loop unchecked.
  EXPECT_GT(white, 20);
  EXPECT_EQ(ArrowTexelAt(-1, 0).alpha, 0);
  EXPECT_EQ(ArrowTexelAt(kArrowWidth, 0).alpha, 0);
}

TEST(ArrowDrawing, RefusesUnsupportedDepthsAndBadSizes) {
  // The buffer is larger than the frames described below, so a call that wrongly draws stays
  // inside it and shows in the final comparison.
  std::vector<uint8_t> frame(64 * 64 * 4, 0x77);
  const std::vector<uint8_t> original = frame;
  // The strides of 48 and 16 fit 16 pixels at these depths exactly, which leaves the depth as the
  // only reason to refuse.
  EXPECT_FALSE(DrawArrow(frame.data(), 16, 16, 48, 24, 1, 1));
  EXPECT_FALSE(DrawArrow(frame.data(), 16, 16, 16, 8, 1, 1));
  // A row of 16 pixels needs 64 bytes, one more than given.
  EXPECT_FALSE(DrawArrow(frame.data(), 16, 16, 63, 32, 1, 1)) << "stride shorter than a row";
  EXPECT_FALSE(DrawArrow(frame.data(), 0, 16, 64, 32, 0, 0));
  EXPECT_FALSE(DrawArrow(nullptr, 16, 16, 64, 32, 0, 0));
  EXPECT_EQ(frame, original);
}

}  // namespace
}  // namespace platform::screen
