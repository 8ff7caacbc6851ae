#include "platform/screen/pixel_rows.h"

#include <immintrin.h>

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

void ConvertBgrx32Plain(const uint8_t* __restrict src, uint8_t* __restrict dst, int pixels) {
  for (int i = 0; i < pixels; ++i) Store32(dst + 4 * i, Load32(src + 4 * i) | kOpaque);
}

// Built for AVX2 through function attributes; called only where the
// processor has it, so the rest of the program keeps the baseline set.
#define GLIMMERBOX_AVX2 __attribute__((target("avx2")))

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

GLIMMERBOX_AVX2 void ConvertBgrx32Avx2(const uint8_t* __restrict src, uint8_t* __restrict dst,
                                       int pixels) {
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(kOpaque));
  int i = 0;
  for (; i + 8 <= pixels; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i), _mm256_or_si256(v, opaque));
  }
  ConvertBgrx32Plain(src + 4 * i, dst + 4 * i, pixels - i);
}

// The same with stores that go around the caches: what is written here is
// read next by the disk, not by this processor, so it need neither be read
// into the cache first nor push out what the cache holds.
GLIMMERBOX_AVX2 void ConvertBgrx32Streaming(const uint8_t* __restrict src, uint8_t* __restrict dst,
                                            int pixels) {
  // Streaming stores need 32-byte aligned targets; pixels up to there go plain.
  const uintptr_t misaligned = reinterpret_cast<uintptr_t>(dst) & 31;
  int head = misaligned == 0 ? 0 : static_cast<int>((32 - misaligned) / 4);
  if (misaligned % 4 != 0 || head > pixels) head = pixels;  // no pixel lands aligned
  ConvertBgrx32Plain(src, dst, head);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(kOpaque));
  int i = head;
  for (; i + 8 <= pixels; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + 4 * i), _mm256_or_si256(v, opaque));
  }
  ConvertBgrx32Plain(src + 4 * i, dst + 4 * i, pixels - i);
  // Streaming stores are weakly ordered: they must be seen before whatever
  // hands the bytes on (to the disk, or to another thread).
  _mm_sfence();
}

void ConvertBgrx32(const uint8_t* __restrict src, uint8_t* __restrict dst, int pixels) {
  if (HasAvx2()) {
    ConvertBgrx32Avx2(src, dst, pixels);
  } else {
    ConvertBgrx32Plain(src, dst, pixels);
  }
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

void ConvertRowForDisk(SourceLayout layout, const uint8_t* src, uint8_t* dst, int pixels) {
  if (layout == SourceLayout::kBgrx32 && HasAvx2()) {
    ConvertBgrx32Streaming(src, dst, pixels);
  } else {
    ConvertRow(layout, src, dst, pixels);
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
