#include "platform/screen/pixel_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::screen {
namespace {

constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0x5A;

// What one pixel of each layout becomes, written out by hand.
uint32_t Expected(SourceLayout layout, uint32_t v) {
  switch (layout) {
    case SourceLayout::kBgrx32:
      return v | 0xFF000000u;
    case SourceLayout::kRgb565:
      return ((v >> 1) & 0x7fe0) | (v & 0x1f);
    case SourceLayout::kRgb555:
      return v & 0x7fff;
  }
  return 0;
}

// Every pixel converted, and not a byte written before or after the row,
// for row lengths on both sides of the vector widths and for targets at
// every offset within a 32-byte line (the streaming copy aligns its stores
// itself, and goes plain where no pixel lands aligned).
TEST(PixelRows, EveryPixelConvertedAndNothingBeyondTheRow) {
  using Convert = void (*)(SourceLayout, const uint8_t*, uint8_t*, int);
  const Convert converters[] = {ConvertRow, ConvertRowForDisk};
  const SourceLayout layouts[] = {SourceLayout::kBgrx32, SourceLayout::kRgb565,
                                  SourceLayout::kRgb555};
  const int lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 33, 100, 1920, 1923};
  for (const Convert convert : converters) {
    for (const SourceLayout layout : layouts) {
      const size_t bytes = static_cast<size_t>(FrameBitsPerPixel(layout)) / 8;
      for (const int pixels : lengths) {
        for (size_t offset = 0; offset < 32; ++offset) {
          SCOPED_TRACE(testing::Message() << "converter " << (convert == ConvertRow ? 0 : 1)
                                          << " layout " << static_cast<int>(layout) << " pixels "
                                          << pixels << " target offset " << offset);
          std::vector<uint8_t> source(pixels * bytes + 3);
          for (size_t i = 0; i < source.size(); ++i) {
            source[i] = static_cast<uint8_t>(i * 37 + 11);
          }
          // The source starts off alignment too.
          const uint8_t* src = source.data() + 3;
          alignas(64) uint8_t target[kGuard + 32 + 1923 * 4 + kGuard];
          std::memset(target, kGuardByte, sizeof target);
          uint8_t* dst = target + kGuard + offset;
          convert(layout, src, dst, pixels);
          for (int p = 0; p < pixels; ++p) {
            uint32_t in = 0, out = 0;
            std::memcpy(&in, src + p * bytes, bytes);
            std::memcpy(&out, dst + p * bytes, bytes);
            ASSERT_EQ(out, Expected(layout, in)) << "pixel " << p;
          }
          for (uint8_t* b = target; b < dst; ++b) ASSERT_EQ(*b, kGuardByte);
          for (uint8_t* b = dst + pixels * bytes; b < target + sizeof target; ++b) {
            ASSERT_EQ(*b, kGuardByte);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace platform::screen
