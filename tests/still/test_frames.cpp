/*
 * Makes synthetic bottom-up bitmap frames from a colour function and turns binary PPM text back
 * into pictures with top-down rows. A test can therefore ask for the colour at the same x, y on
 * both sides of an encoder, exactly with At or, where compression blurs pixels, as a mean with
 * Average. A separate helper provides an output path whose writes fail.
 */
#include "test_frames.h"

#include <cstdio>
#include <sstream>

namespace stilltest {

TestFrame MakeFrame(int width, int height, int bits, const std::function<Rgb(int, int)>& colour) {
  TestFrame frame;
  const uint32_t stride = platform::DibStride(width, static_cast<uint16_t>(bits));
  frame.header = platform::DibHeader(width, height, static_cast<uint16_t>(bits));
  // Padding bytes get a value of their own, so a reader that takes them for
  // pixels shows it.
  frame.pixels.assign(frame.header.biSizeImage, 0x5A);
  for (int y = 0; y < height; ++y) {
    // Picture rows run down while buffer rows run up: with height 4, y = 0 is written to row 3 and
    // y = 3 to row 0.
    uint8_t* row = frame.pixels.data() + static_cast<size_t>(height - 1 - y) * stride;
    for (int x = 0; x < width; ++x) {
      const Rgb c = colour(x, y);
      if (bits == 16) {
        // Colour {255, 128, 8} gives 31, 16 and 1, so the word is 0x7E01, stored low byte first as
        // 01 7E.
        const unsigned word = ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3);
        row[2 * x] = static_cast<uint8_t>(word);
        row[2 * x + 1] = static_cast<uint8_t>(word >> 8);
      } else {
        uint8_t* p = row + x * (bits / 8);
        p[0] = static_cast<uint8_t>(c.b);
        p[1] = static_cast<uint8_t>(c.g);
        p[2] = static_cast<uint8_t>(c.r);
        if (bits == 32) p[3] = 0xFF;
      }
    }
  }
  return frame;
}

Rgb DecodedPicture::At(int x, int y) const {
  const uint8_t* p = rgb.data() + 3 * (static_cast<size_t>(y) * width + x);
  return {p[0], p[1], p[2]};
}

Rgb DecodedPicture::Average(int x0, int y0, int x1, int y1) const {
  long sum[3] = {0, 0, 0};
  long count = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x, ++count) {
      const Rgb c = At(x, y);
      sum[0] += c.r;
      sum[1] += c.g;
      sum[2] += c.b;
    }
  }
  // An empty rectangle yields black instead of dividing by zero.
  if (count == 0) return {};
  return {static_cast<int>(sum[0] / count), static_cast<int>(sum[1] / count),
          static_cast<int>(sum[2] / count)};
}

bool ParsePpm(const std::string& data, DecodedPicture* picture) {
  std::istringstream in(data);
  std::string magic;
  int maxval = 0;
  in >> magic >> picture->width >> picture->height >> maxval;
  if (!in || magic != "P6" || maxval != 255) return false;
  in.get();  // the single white space before the samples
  const size_t size = 3 * static_cast<size_t>(picture->width) * picture->height;
  const size_t start = static_cast<size_t>(in.tellg());
  // The length must match exactly, so both cut-off samples and trailing bytes are refused: a 2 x 2
  // picture needs 12 bytes after the header. Width and height may already be overwritten when this
  // returns false.
  if (data.size() != start + size) return false;
  picture->rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(start), data.end());
  return true;
}

bool MakeFullDiskFile(const std::filesystem::path& fileName) {
  std::error_code error;
  // A name that already exists makes this fail, since a symlink never replaces a file.
  std::filesystem::create_symlink("/dev/full", fileName, error);
  return !error;
}

}  // namespace stilltest
