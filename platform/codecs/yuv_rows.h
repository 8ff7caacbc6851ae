#pragma once

#include <cstdint>

namespace platform::codecs {

// 8-bit fixed-point BT.601 weights for one range.
struct Yuv601Weights {
  int yr, yg, yb, yOffset;
  int ur, ug, ub;
  int vr, vg, vb;
};

inline constexpr Yuv601Weights kLimitedRange{66, 129, 25, 16, -38, -74, 112, 112, -94, -18};
inline constexpr Yuv601Weights kFullRange{77, 150, 29, 0, -43, -85, 128, 128, -107, -21};

// True when this processor runs the AVX2 row converters below.
bool HasAvx2RowConverters();

// AVX2 forms of the B,G,R,X row conversions, for whole blocks of 32 pixels.
// Each converts the first (width / 32) * 32 pixels of its rows, with exactly
// the integer arithmetic of the plain loops, and returns how many it did; the
// caller finishes the rest.
int LumaRowAvx2(const uint8_t* row, int width, const Yuv601Weights& w, uint8_t* y);
// `top` and `bottom` are the two rows whose 2x2 blocks give one chroma sample.
int ChromaRowAvx2(const uint8_t* top, const uint8_t* bottom, int width, const Yuv601Weights& w,
                  uint8_t* u, uint8_t* v);
// As ChromaRowAvx2, U and V side by side in one row (NV12).
int InterleavedChromaRowAvx2(const uint8_t* top, const uint8_t* bottom, int width,
                             const Yuv601Weights& w, uint8_t* uv);

}  // namespace platform::codecs
