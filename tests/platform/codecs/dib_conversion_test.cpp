#include "platform/codecs/dib_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

struct Colour {
  uint8_t b, g, r;
};

struct Yuv {
  int y, u, v;
};

// The BT.601 definition in floating point, scaled to studio or full levels.
Yuv Bt601Mean(double blue, double green, double red, bool fullRange) {
  const double r = red / 255.0, g = green / 255.0, b = blue / 255.0;
  const double y = 0.299 * r + 0.587 * g + 0.114 * b;
  const double u = (b - y) / 1.772, v = (r - y) / 1.402;  // -0.5 .. 0.5
  auto level = [](double value) {
    return std::clamp(static_cast<int>(std::lround(value)), 0, 255);
  };
  if (fullRange) return {level(255 * y), level(128 + 255 * u), level(128 + 255 * v)};
  return {level(16 + 219 * y), level(128 + 224 * u), level(128 + 224 * v)};
}

Yuv Bt601(const Colour& c, bool fullRange) { return Bt601Mean(c.b, c.g, c.r, fullRange); }

struct ConversionCase {
  int bytesPerPixel;
  bool fullRange;
  int width, height;
  bool bottomUp;
};

// Plain colours of odd and even sizes, in both row orders: with nothing to
// filter, every sample must be the colour's BT.601 value to within rounding.
TEST(BgrToYuv420Test, PlainColoursGiveTheirBt601Values) {
  const Colour colours[] = {{0, 0, 0},   {255, 255, 255}, {0, 0, 255},   {0, 255, 0},
                            {255, 0, 0}, {128, 128, 128}, {30, 200, 90}, {250, 10, 180}};
  const ConversionCase cases[] = {{4, false, 6, 4, true},  {4, true, 6, 4, false},
                                  {3, false, 5, 3, true},  {3, true, 7, 5, true},
                                  {4, false, 9, 1, false}, {4, true, 1, 1, true}};
  for (const ConversionCase& c : cases) {
    for (const Colour& colour : colours) {
      const int stride = (c.width * c.bytesPerPixel + 3) & ~3;
      std::vector<uint8_t> pixels(static_cast<size_t>(stride) * c.height, 0xFF);
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
          uint8_t* p = &pixels[y * stride + x * c.bytesPerPixel];
          p[0] = colour.b, p[1] = colour.g, p[2] = colour.r;
        }
      }
      const int cw = (c.width + 1) / 2, ch = (c.height + 1) / 2;
      std::vector<uint8_t> ours(c.width * c.height + 2 * cw * ch, 0);
      const uint8_t* top = c.bottomUp ? pixels.data() + (c.height - 1) * stride : pixels.data();
      const ptrdiff_t step = c.bottomUp ? -stride : stride;
      platform::codecs::BgrToYuv420(top, step, c.bytesPerPixel, c.width, c.height, c.fullRange,
                                    {ours.data(), ours.data() + c.width * c.height,
                                     ours.data() + c.width * c.height + cw * ch, c.width, cw, cw});

      const Yuv expected = Bt601(colour, c.fullRange);
      const size_t lumaEnd = static_cast<size_t>(c.width) * c.height;
      for (size_t i = 0; i < ours.size(); ++i) {
        const int want =
            i < lumaEnd ? expected.y : (i < lumaEnd + cw * ch ? expected.u : expected.v);
        ASSERT_LE(std::abs(ours[i] - want), 1)
            << int(ours[i]) << " vs " << want << " sample " << i << " colour " << int(colour.r)
            << "," << int(colour.g) << "," << int(colour.b) << " size " << c.width << "x"
            << c.height << " full " << c.fullRange;
      }
    }
  }
}

// Noise in every pixel, at widths that fill whole vector blocks and leave
// tails of every kind: each luma sample must be its own pixel's BT.601 value,
// and each chroma sample that of its 2x2 block's mean, to within rounding.
// A sample taken from the wrong place shows up as a large error.
const ConversionCase kNoiseCases[] = {{4, false, 64, 4, true},   {4, true, 97, 3, false},
                                      {4, false, 1922, 2, true}, {4, true, 33, 5, true},
                                      {3, false, 70, 3, true},   {3, true, 65, 2, false}};

// A picture of the case's size whose every byte is noise, rows padded to 4.
std::vector<uint8_t> NoisePicture(const ConversionCase& c, std::mt19937& random, int* stride) {
  *stride = (c.width * c.bytesPerPixel + 3) & ~3;
  std::vector<uint8_t> pixels(static_cast<size_t>(*stride) * c.height);
  for (uint8_t& byte : pixels) byte = static_cast<uint8_t>(random());
  return pixels;
}

TEST(BgrToYuv420Test, NoiseGivesEachSampleItsOwnPixelsValue) {
  std::mt19937 random(7);
  for (const ConversionCase& c : kNoiseCases) {
    int stride = 0;
    const std::vector<uint8_t> pixels = NoisePicture(c, random, &stride);
    // Row `y` counted from the top, whatever the order in memory.
    auto pixel = [&](int x, int y) {
      const int memoryRow = c.bottomUp ? c.height - 1 - y : y;
      const uint8_t* p = &pixels[memoryRow * stride + x * c.bytesPerPixel];
      return Colour{p[0], p[1], p[2]};
    };
    const int cw = (c.width + 1) / 2, ch = (c.height + 1) / 2;
    std::vector<uint8_t> y(c.width * c.height), u(cw * ch), v(cw * ch);
    const uint8_t* top = c.bottomUp ? pixels.data() + (c.height - 1) * stride : pixels.data();
    const ptrdiff_t step = c.bottomUp ? -stride : stride;
    platform::codecs::BgrToYuv420(top, step, c.bytesPerPixel, c.width, c.height, c.fullRange,
                                  {y.data(), u.data(), v.data(), c.width, cw, cw});

    const std::string where = "size " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                              " bytes " + std::to_string(c.bytesPerPixel);
    for (int row = 0; row < c.height; ++row) {
      for (int x = 0; x < c.width; ++x) {
        const int want = Bt601(pixel(x, row), c.fullRange).y;
        ASSERT_LE(std::abs(y[row * c.width + x] - want), 1) << where << " luma " << x << "," << row;
      }
    }
    for (int row = 0; row < ch; ++row) {
      for (int x = 0; x < cw; ++x) {
        // Odd sizes pair the last column and row with themselves.
        const int x1 = std::min(2 * x + 1, c.width - 1), y1 = std::min(2 * row + 1, c.height - 1);
        const Colour block[] = {pixel(2 * x, 2 * row), pixel(x1, 2 * row), pixel(2 * x, y1),
                                pixel(x1, y1)};
        double b = 0, g = 0, r = 0;
        for (const Colour& p : block) b += p.b, g += p.g, r += p.r;
        const Yuv want = Bt601Mean(b / 4, g / 4, r / 4, c.fullRange);
        ASSERT_LE(std::abs(u[row * cw + x] - want.u), 1) << where << " U " << x << "," << row;
        ASSERT_LE(std::abs(v[row * cw + x] - want.v), 1) << where << " V " << x << "," << row;
      }
    }
  }
}

// NV12 holds exactly the samples I420 does, U and V side by side in one
// plane, at every width the vector and plain loops share between them.
TEST(BgrToYuv420Test, InterleavedChromaHoldsTheSamplesOfSeparatePlanes) {
  std::mt19937 random(11);
  for (const ConversionCase& c : kNoiseCases) {
    int stride = 0;
    const std::vector<uint8_t> pixels = NoisePicture(c, random, &stride);
    const int cw = (c.width + 1) / 2, ch = (c.height + 1) / 2;
    std::vector<uint8_t> y(c.width * c.height), u(cw * ch), v(cw * ch);
    std::vector<uint8_t> y12(y.size()), uv(2 * cw * ch);
    platform::codecs::BgrToYuv420(pixels.data(), stride, c.bytesPerPixel, c.width, c.height,
                                  c.fullRange, {y.data(), u.data(), v.data(), c.width, cw, cw});
    platform::codecs::BgrToYuv420(
        pixels.data(), stride, c.bytesPerPixel, c.width, c.height, c.fullRange,
        {y12.data(), uv.data(), uv.data() + 1, c.width, 2 * cw, 2 * cw, 2});
    EXPECT_EQ(y12, y) << c.width;
    std::vector<uint8_t> interleaved;
    for (size_t i = 0; i < u.size(); ++i) interleaved.insert(interleaved.end(), {u[i], v[i]});
    EXPECT_EQ(uv, interleaved) << c.width;
  }
}

}  // namespace
