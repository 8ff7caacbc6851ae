#pragma once

#include <cstdint>

namespace platform {

// The 40-byte device-independent bitmap header, laid out byte for byte as it
// is stored in BMP files and in the format record of AVI video streams.
#pragma pack(push, 1)
struct BitmapInfoHeader {
  uint32_t biSize = 0;
  int32_t biWidth = 0;
  int32_t biHeight = 0;  // positive: rows are stored bottom-up
  uint16_t biPlanes = 0;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;  // 0: uncompressed RGB
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};

struct RgbQuad {
  uint8_t rgbBlue = 0;
  uint8_t rgbGreen = 0;
  uint8_t rgbRed = 0;
  uint8_t rgbReserved = 0;
};

// The header followed by one colour entry, which frames never use.
struct BitmapInfo {
  BitmapInfoHeader bmiHeader;
  RgbQuad bmiColors[1];
};
#pragma pack(pop)

static_assert(sizeof(BitmapInfoHeader) == 40);
static_assert(sizeof(BitmapInfo) == 44);

inline constexpr uint32_t kBiRgb = 0;

// Bytes per stored row: rows are padded to a multiple of 4 bytes.
constexpr uint32_t DibStride(int32_t width, uint16_t bitCount) {
  return ((static_cast<uint32_t>(width) * bitCount + 31) / 32) * 4;
}

// The header of an uncompressed picture: rows stored bottom-up for a positive
// height, top-down for a negative one, and the image size their rows fill.
constexpr BitmapInfoHeader DibHeader(int32_t width, int32_t height, uint16_t bitCount) {
  BitmapInfoHeader header;
  header.biSize = sizeof(BitmapInfoHeader);
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = bitCount;
  header.biCompression = kBiRgb;
  header.biSizeImage =
      DibStride(width, bitCount) * static_cast<uint32_t>(height < 0 ? -height : height);
  return header;
}

}  // namespace platform
