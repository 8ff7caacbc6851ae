#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/formats/bitmap_info.h"

namespace stilltest {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// A frame in the grabbed layout: bottom-up rows padded to 4 bytes, pixels in
// blue-green-red order, 16-bit pixels as 5-5-5 words (each channel's top five
// bits), 32-bit pixels with 0xFF in the unused byte.
struct TestFrame {
  platform::BitmapInfoHeader header;
  std::vector<uint8_t> pixels;
};

// Builds a frame from a top-down picture given as colour(x, y), y = 0 at the top.
TestFrame MakeFrame(int width, int height, int bits, const std::function<Rgb(int, int)>& colour);

// A picture in top-down RGB rows, as an independent reader decoded it.
struct DecodedPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  Rgb At(int x, int y) const;
  // Average colour of the rectangle [x0, x1) x [y0, y1).
  Rgb Average(int x0, int y0, int x1, int y1) const;
};

// Parses a binary PPM (P6, maxval 255), as djpeg -pnm and ImageMagick write it.
bool ParsePpm(const std::string& data, DecodedPicture* picture);

// Points fileName at /dev/full, where every write fails with "no space".
bool MakeFullDiskFile(const std::filesystem::path& fileName);

}  // namespace stilltest
