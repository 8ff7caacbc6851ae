#include <immintrin.h>

#include "platform/codecs/yuv_rows.h"

// Built for AVX2 through function attributes, so the rest of the program
// keeps the baseline instruction set; callers check HasAvx2RowConverters().
#define GLIMMERBOX_AVX2 __attribute__((target("avx2")))

namespace platform::codecs {
namespace {

// Per pixel of 8 B,G,R,X pixels, the weighted sum b*wb + g*wg + r*wr, as 8
// 32-bit values in pixel order.
GLIMMERBOX_AVX2 inline __m256i WeightedPixels(__m256i pixels, __m256i weights) {
  const __m256i zero = _mm256_setzero_si256();
  // Words B,G,R,X; per 128-bit lane, `low` holds pixels 0,1 (4,5) and `high` 2,3 (6,7).
  const __m256i low = _mm256_madd_epi16(_mm256_unpacklo_epi8(pixels, zero), weights);
  const __m256i high = _mm256_madd_epi16(_mm256_unpackhi_epi8(pixels, zero), weights);
  return _mm256_hadd_epi32(low, high);
}

// Sums of the 2x2 blocks of 8 pixels of two rows: 4 blocks, words B,G,R,X each,
// in block order.
GLIMMERBOX_AVX2 inline __m256i BlockSums(const uint8_t* top, const uint8_t* bottom) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom));
  // Column sums; per lane, `low` holds pixels 0,1 (4,5) and `high` 2,3 (6,7).
  __m256i low = _mm256_add_epi16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero));
  __m256i high = _mm256_add_epi16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero));
  // Each pixel plus its right neighbour, in the lower half of each lane.
  low = _mm256_add_epi16(low, _mm256_srli_si256(low, 8));
  high = _mm256_add_epi16(high, _mm256_srli_si256(high, 8));
  return _mm256_unpacklo_epi64(low, high);
}

// One chroma component of 8 blocks (two BlockSums), as 32-bit values in block order.
GLIMMERBOX_AVX2 inline __m256i ChromaOfBlocks(__m256i first, __m256i second, __m256i weights) {
  const __m256i sums =
      _mm256_hadd_epi32(_mm256_madd_epi16(first, weights), _mm256_madd_epi16(second, weights));
  // hadd leaves blocks 0,1,4,5 | 2,3,6,7.
  const __m256i ordered =
      _mm256_permutevar8x32_epi32(sums, _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
  // ((sum + 512) >> 10) + 128; the packs that follow clamp to a byte.
  return _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(ordered, _mm256_set1_epi32(512)), 10),
                          _mm256_set1_epi32(128));
}

GLIMMERBOX_AVX2 inline __m256i PixelWeights(int b, int g, int r) {
  return _mm256_setr_epi16(b, g, r, 0, b, g, r, 0, b, g, r, 0, b, g, r, 0);
}

}  // namespace

bool HasAvx2RowConverters() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

GLIMMERBOX_AVX2 int LumaRowAvx2(const uint8_t* row, int width, const Yuv601Weights& w, uint8_t* y) {
  const __m256i weights = PixelWeights(w.yb, w.yg, w.yr);
  const __m256i rounding = _mm256_set1_epi32(128);
  const __m256i offset = _mm256_set1_epi16(static_cast<int16_t>(w.yOffset));
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    __m256i luma[4];
    for (int k = 0; k < 4; ++k) {
      const __m256i pixels =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 4 * (x + 8 * k)));
      luma[k] = _mm256_srai_epi32(_mm256_add_epi32(WeightedPixels(pixels, weights), rounding), 8);
    }
    const __m256i words01 = _mm256_add_epi16(_mm256_packs_epi32(luma[0], luma[1]), offset);
    const __m256i words23 = _mm256_add_epi16(_mm256_packs_epi32(luma[2], luma[3]), offset);
    // Packing works per lane: groups of 4 bytes come out as 0,2,4,6 | 1,3,5,7.
    const __m256i bytes = _mm256_packus_epi16(words01, words23);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + x),
                        _mm256_permutevar8x32_epi32(bytes, order));
  }
  return x;
}

namespace {

// U of the 16 blocks of 32 pixels of two rows in the low lane, V in the high one.
GLIMMERBOX_AVX2 inline __m256i ChromaOf32(const uint8_t* top, const uint8_t* bottom,
                                          __m256i uWeights, __m256i vWeights) {
  __m256i blocks[4];
  for (int k = 0; k < 4; ++k) blocks[k] = BlockSums(top + 4 * 8 * k, bottom + 4 * 8 * k);
  const __m256i uWords = _mm256_packs_epi32(ChromaOfBlocks(blocks[0], blocks[1], uWeights),
                                            ChromaOfBlocks(blocks[2], blocks[3], uWeights));
  const __m256i vWords = _mm256_packs_epi32(ChromaOfBlocks(blocks[0], blocks[1], vWeights),
                                            ChromaOfBlocks(blocks[2], blocks[3], vWeights));
  // Per lane: U of blocks 0-3, 8-11, V 0-3, 8-11 | U 4-7, 12-15, V 4-7, 12-15.
  return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(uWords, vWords),
                                     _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

}  // namespace

GLIMMERBOX_AVX2 int ChromaRowAvx2(const uint8_t* top, const uint8_t* bottom, int width,
                                  const Yuv601Weights& w, uint8_t* u, uint8_t* v) {
  const __m256i uWeights = PixelWeights(w.ub, w.ug, w.ur);
  const __m256i vWeights = PixelWeights(w.vb, w.vg, w.vr);
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m256i both = ChromaOf32(top + 4 * x, bottom + 4 * x, uWeights, vWeights);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x / 2), _mm256_castsi256_si128(both));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x / 2), _mm256_extracti128_si256(both, 1));
  }
  return x;
}

GLIMMERBOX_AVX2 int InterleavedChromaRowAvx2(const uint8_t* top, const uint8_t* bottom, int width,
                                             const Yuv601Weights& w, uint8_t* uv) {
  const __m256i uWeights = PixelWeights(w.ub, w.ug, w.ur);
  const __m256i vWeights = PixelWeights(w.vb, w.vg, w.vr);
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m256i both = ChromaOf32(top + 4 * x, bottom + 4 * x, uWeights, vWeights);
    const __m128i u = _mm256_castsi256_si128(both);
    const __m128i v = _mm256_extracti128_si256(both, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(uv + x), _mm_unpacklo_epi8(u, v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(uv + x + 16), _mm_unpackhi_epi8(u, v));
  }
  return x;
}

}  // namespace platform::codecs
