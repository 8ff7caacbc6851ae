#pragma once

#include <cstdint>

namespace platform::screen {

// How the X server lays out the pixels of an image it returns (little-endian).
enum class SourceLayout {
  kBgrx32,  // depth 24 or 32: blue, green, red, one byte of no meaning
  kRgb565,  // depth 16: red 5, green 6, blue 5 bits
  kRgb555,  // depth 15: red 5, green 5, blue 5 bits, bit 15 of no meaning
};

// Bits per pixel of the frames made from that layout: 32 for kBgrx32 (the
// fourth byte always 0xFF, since players that take it for alpha show black for
// 0), 16 for the others (5-5-5 words, bit 15 clear).
int FrameBitsPerPixel(SourceLayout layout);

// Converts `pixels` pixels of one row. Neither pointer needs any alignment.
void ConvertRow(SourceLayout layout, const uint8_t* src, uint8_t* dst, int pixels);

// The same, for rows the disk reads next rather than this program: at 32 bits
// the stores go around the processor's caches where it can (the copy of a
// frame into a buffer for a direct write). Slower than ConvertRow for rows
// that are read again soon.
void ConvertRowForDisk(SourceLayout layout, const uint8_t* src, uint8_t* dst, int pixels);

// Writes `pixels` black frame pixels (0x000000 with 0xFF in the fourth byte at
// 32 bits, 0 at 16 bits).
void FillBlack(int frameBitsPerPixel, uint8_t* dst, int pixels);

}  // namespace platform::screen
