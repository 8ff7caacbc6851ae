#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::codecs {

// Where one 4:2:0 picture goes: Y at full size, U and V halved each way,
// in planes of their own (I420) or, with chromaStep 2, side by side in one
// plane, v = u + 1 (NV12, the layout x264 keeps its pictures in).
struct Yuv420Planes {
  uint8_t* y;
  uint8_t* u;
  uint8_t* v;
  int yStride;
  int uStride;
  int vStride;
  int chromaStep = 1;
};

// Converts rows of B,G,R (3 bytes a pixel) or B,G,R,X (4 bytes) pixels to
// BT.601 4:2:0, each chroma sample from the mean of its 2x2 pixels. `firstRow`
// is the top row and `stride` the step to the next row down (negative for a
// bottom-up DIB). `fullRange` gives 0..255 levels (JPEG), otherwise 16..235.
// Odd sizes repeat the last column and row.
void BgrToYuv420(const uint8_t* firstRow, ptrdiff_t stride, int bytesPerPixel, int width,
                 int height, bool fullRange, const Yuv420Planes& out);

// Splits B,G,R(,X) rows into the G, B and R planes of planar RGB, in that
// order as libavcodec's GBRP keeps them.
void BgrToPlanarGbr(const uint8_t* firstRow, ptrdiff_t stride, int bytesPerPixel, int width,
                    int height, uint8_t* const planes[3], const int planeStrides[3]);

}  // namespace platform::codecs
