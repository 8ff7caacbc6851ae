#include "platform/codecs/dib_conversion.h"

#include "platform/codecs/yuv_rows.h"

namespace platform::codecs {
namespace {

using Weights = Yuv601Weights;

template <int Bpp, const Weights& W>
void ConvertLumaRow(const uint8_t* __restrict row, int width, uint8_t* __restrict y) {
  for (int x = 0; x < width; ++x) {
    const uint8_t* p = row + x * Bpp;
    // The weights count in 1/256ths and 128 is one half, so the shift rounds to nearest: a
    // weighted sum of 1000 gives 4, where a bare shift would give 3.
    y[x] = static_cast<uint8_t>(((W.yr * p[2] + W.yg * p[1] + W.yb * p[0] + 128) >> 8) + W.yOffset);
  }
}

// Full-range chroma of pure colours rounds up to 256: keep it in a byte.
inline uint8_t ChromaByte(int weightedSum) {
  // The sum covers four pixels, so one shift by 10 removes both the 1/256 scale and the division
  // by 4. A weighted sum of 130560 gives 128, then 256 with the offset, which is clamped to 255
  // instead of wrapping to 0.
  const int value = ((weightedSum + 512) >> 10) + 128;
  return static_cast<uint8_t>(value > 255 ? 255 : (value < 0 ? 0 : value));
}

// Each chroma sample from the sums of its 2x2 pixels; `width` is even here.
// Step 2 puts U and V side by side.
template <int Bpp, const Weights& W, int Step>
void ConvertChromaRow(const uint8_t* __restrict top, const uint8_t* __restrict bottom, int pairs,
                      uint8_t* __restrict u, uint8_t* __restrict v) {
  for (int x = 0; x < pairs; ++x) {
    const uint8_t* a = top + 2 * x * Bpp;
    const uint8_t* c = bottom + 2 * x * Bpp;
    const int r = a[2] + a[2 + Bpp] + c[2] + c[2 + Bpp];
    const int g = a[1] + a[1 + Bpp] + c[1] + c[1 + Bpp];
    const int b = a[0] + a[Bpp] + c[0] + c[Bpp];
    u[Step * x] = ChromaByte(W.ur * r + W.ug * g + W.ub * b);
    v[Step * x] = ChromaByte(W.vr * r + W.vg * g + W.vb * b);
  }
}

// The AVX2 converters take the bulk of B,G,R,X rows where the processor has
// them; the plain loops do the rest.
template <int Bpp, const Weights& W>
void ConvertLuma(const uint8_t* row, int width, uint8_t* y) {
  int done = 0;
  if constexpr (Bpp == 4) {
    // The result is the number of pixels converted, and the plain loop carries on from there; at 0
    // it does the whole row.
    if (HasAvx2RowConverters()) done = LumaRowAvx2(row, width, W, y);
  }
  ConvertLumaRow<Bpp, W>(row + done * Bpp, width - done, y + done);
}

template <int Bpp, const Weights& W, int Step>
void ConvertChroma(const uint8_t* top, const uint8_t* bottom, int pairs, uint8_t* u, uint8_t* v) {
  int done = 0;
  if constexpr (Bpp == 4) {
    if (HasAvx2RowConverters()) {
      done = (Step == 1 ? ChromaRowAvx2(top, bottom, 2 * pairs, W, u, v)
                        : InterleavedChromaRowAvx2(top, bottom, 2 * pairs, W, u)) /
             2;
    }
  }
  ConvertChromaRow<Bpp, W, Step>(top + 2 * done * Bpp, bottom + 2 * done * Bpp, pairs - done,
                                 u + Step * done, v + Step * done);
}

// One pair of rows; `Bpp`, the weights and the chroma step are fixed so that
// the compiler can vectorise the pixel loops.
template <int Bpp, const Weights& W, int Step>
void ConvertRowPair(const uint8_t* top, const uint8_t* bottom, int width, uint8_t* yTop,
                    uint8_t* yBottom, uint8_t* u, uint8_t* v) {
  ConvertLuma<Bpp, W>(top, width, yTop);
  if (bottom != top) ConvertLuma<Bpp, W>(bottom, width, yBottom);
  ConvertChroma<Bpp, W, Step>(top, bottom, width / 2, u, v);
  if (width & 1) {
    // The last column pairs with itself.
    const uint8_t* a = top + (width - 1) * Bpp;
    const uint8_t* c = bottom + (width - 1) * Bpp;
    const int r = 2 * (a[2] + c[2]), g = 2 * (a[1] + c[1]), b = 2 * (a[0] + c[0]);
    u[Step * (width / 2)] = ChromaByte(W.ur * r + W.ug * g + W.ub * b);
    v[Step * (width / 2)] = ChromaByte(W.vr * r + W.vg * g + W.vb * b);
  }
}

template <int Bpp, const Weights& W, int Step>
void ConvertSteps(const uint8_t* firstRow, ptrdiff_t stride, int width, int height,
                  const Yuv420Planes& out) {
  // A lone last row is paired with itself.
  for (int y = 0; y < height; y += 2) {
    const int below = y + 1 < height ? y + 1 : y;
    ConvertRowPair<Bpp, W, Step>(firstRow + y * stride, firstRow + below * stride, width,
                                 out.y + static_cast<ptrdiff_t>(y) * out.yStride,
                                 out.y + static_cast<ptrdiff_t>(below) * out.yStride,
                                 out.u + static_cast<ptrdiff_t>(y / 2) * out.uStride,
                                 out.v + static_cast<ptrdiff_t>(y / 2) * out.vStride);
  }
}

template <int Bpp, const Weights& W>
void Convert(const uint8_t* firstRow, ptrdiff_t stride, int width, int height,
             const Yuv420Planes& out) {
  out.chromaStep == 2 ? ConvertSteps<Bpp, W, 2>(firstRow, stride, width, height, out)
                      : ConvertSteps<Bpp, W, 1>(firstRow, stride, width, height, out);
}

template <int Bpp>
void SplitRow(const uint8_t* __restrict row, int width, uint8_t* __restrict g,
              uint8_t* __restrict b, uint8_t* __restrict r) {
  for (int x = 0; x < width; ++x) {
    b[x] = row[x * Bpp];
    g[x] = row[x * Bpp + 1];
    r[x] = row[x * Bpp + 2];
  }
}

}  // namespace

void BgrToPlanarGbr(const uint8_t* firstRow, ptrdiff_t stride, int bytesPerPixel, int width,
                    int height, uint8_t* const planes[3], const int planeStrides[3]) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = firstRow + y * stride;
    uint8_t* g = planes[0] + static_cast<ptrdiff_t>(y) * planeStrides[0];
    uint8_t* b = planes[1] + static_cast<ptrdiff_t>(y) * planeStrides[1];
    uint8_t* r = planes[2] + static_cast<ptrdiff_t>(y) * planeStrides[2];
    bytesPerPixel == 4 ? SplitRow<4>(row, width, g, b, r) : SplitRow<3>(row, width, g, b, r);
  }
}

void BgrToYuv420(const uint8_t* firstRow, ptrdiff_t stride, int bytesPerPixel, int width,
                 int height, bool fullRange, const Yuv420Planes& out) {
  // Any size other than 4 is read as 3 bytes a pixel, so callers must pass 3 or 4.
  if (bytesPerPixel == 4) {
    fullRange ? Convert<4, kFullRange>(firstRow, stride, width, height, out)
              : Convert<4, kLimitedRange>(firstRow, stride, width, height, out);
  } else {
    fullRange ? Convert<3, kFullRange>(firstRow, stride, width, height, out)
              : Convert<3, kLimitedRange>(firstRow, stride, width, height, out);
  }
}

}  // namespace platform::codecs
