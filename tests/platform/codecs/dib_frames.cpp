/*
 * Paints the moving test picture as a DIB and turns such a DIB into plain top-down B,G,R bytes for
 * comparison. Both functions take the stride, depth and row order from the same header, so a
 * change to the layout in one needs the same change in the other. A picture depends only on the
 * header and the index, which makes frames repeatable.
 */
#include "dib_frames.h"

#include <cstdlib>

namespace codectest {

void PaintFrame(const platform::BitmapInfoHeader& header, int index, std::vector<uint8_t>& dib) {
  const int width = header.biWidth;
  const int height = std::abs(header.biHeight);
  const uint32_t stride = platform::DibStride(width, header.biBitCount);
  dib.assign(static_cast<size_t>(stride) * height, 0);
  // The remainder keeps the block's corner inside the picture. At width 320, frame 13 gives 169 %
  // 161 = 8, so the block starts again from the left.
  const int blockX = (index * 13) % (width / 2 + 1);
  const int blockY = (index * 7) % (height / 2 + 1);
  for (int y = 0; y < height; ++y) {
    // `y` counts from the top of the picture. With a positive height of 240, y = 0 lands in memory
    // row 239.
    const int row = header.biHeight < 0 ? y : height - 1 - y;
    uint8_t* out = dib.data() + static_cast<size_t>(row) * stride;
    for (int x = 0; x < width; ++x) {
      // The cast wraps past 255: at width 320, x = 319 gives 254, and frame 1 adds 5, which leaves
      // 3.
      uint8_t r = static_cast<uint8_t>(x * 255 / width + index * 5);
      uint8_t g = static_cast<uint8_t>(y * 255 / height + index * 3);
      uint8_t b = static_cast<uint8_t>((x + y) * 2 + index);
      if (x >= blockX && x < blockX + width / 4 && y >= blockY && y < blockY + height / 4) {
        r = 250, g = 40, b = 30;
      }
      if (y > height * 3 / 4 && (x / 2) % 2 == 0) r = g = b = 255;  // sharp stripes
      switch (header.biBitCount) {
        case 32:
          out[4 * x] = b, out[4 * x + 1] = g, out[4 * x + 2] = r, out[4 * x + 3] = 0xFF;
          break;
        case 24:
          out[3 * x] = b, out[3 * x + 1] = g, out[3 * x + 2] = r;
          break;
        default: {
          // Five bits per colour with the top bit clear: the block's 250, 40, 30 become 31, 5, 3
          // and pack to 0x7CA3, stored low byte first.
          const uint16_t v = static_cast<uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
          out[2 * x] = static_cast<uint8_t>(v), out[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        }
      }
    }
  }
}

std::vector<uint8_t> DibToBgr24(const platform::BitmapInfoHeader& header,
                                const std::vector<uint8_t>& dib) {
  const int width = header.biWidth;
  const int height = std::abs(header.biHeight);
  const uint32_t stride = platform::DibStride(width, header.biBitCount);
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(width) * height * 3);
  // Repeating the high bits spreads 0..31 over the full 0..255: 31 becomes 248 | 7 = 255 and 5
  // becomes 40 | 1 = 41.
  auto widen = [](int five) { return static_cast<uint8_t>(five << 3 | five >> 2); };
  for (int y = 0; y < height; ++y) {
    const int row = header.biHeight < 0 ? y : height - 1 - y;
    const uint8_t* in = dib.data() + static_cast<size_t>(row) * stride;
    for (int x = 0; x < width; ++x) {
      if (header.biBitCount == 16) {
        const int v = in[2 * x] | in[2 * x + 1] << 8;
        out.insert(out.end(), {widen(v & 31), widen((v >> 5) & 31), widen((v >> 10) & 31)});
      } else {
        const uint8_t* p = in + x * (header.biBitCount / 8);
        out.insert(out.end(), {p[0], p[1], p[2]});
      }
    }
  }
  return out;
}

}  // namespace codectest
