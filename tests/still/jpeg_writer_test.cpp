#include "still/jpeg_writer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/external_tool.h"
#include "test_frames.h"

namespace glimmerbox {
namespace {

using stilltest::DecodedPicture;
using stilltest::MakeFrame;
using stilltest::Rgb;
using stilltest::TestFrame;

constexpr int kWidth = 321, kHeight = 241;

// Four flat quadrants: red and green on top, blue and white below. A picture
// upside down, mirrored, sheared or with red and blue swapped shows it.
Rgb Quadrants(int x, int y) {
  const bool left = x < kWidth / 2, top = y < kHeight / 2;
  if (top) return left ? Rgb{255, 0, 0} : Rgb{0, 255, 0};
  return left ? Rgb{0, 0, 255} : Rgb{255, 255, 255};
}

DecodedPicture Decode(const std::filesystem::path& file) {
  DecodedPicture picture;
  const auto result = testsupport::RunTool({"djpeg", "-pnm", file.string()});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(stilltest::ParsePpm(result.out, &picture)) << file;
  return picture;
}

void ExpectNear(const Rgb& actual, const Rgb& expected, int tolerance, const std::string& where) {
  EXPECT_NEAR(actual.r, expected.r, tolerance) << where;
  EXPECT_NEAR(actual.g, expected.g, tolerance) << where;
  EXPECT_NEAR(actual.b, expected.b, tolerance) << where;
}

// Finds the marker in the stream of segments before the first scan.
bool HasMarkerBeforeScan(const std::vector<uint8_t>& jpeg, uint8_t marker) {
  size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    if (jpeg[at + 1] == marker) return true;
    if (jpeg[at + 1] == 0xDA) return false;
    at += 2 + ((jpeg[at + 2] << 8) | jpeg[at + 3]);
  }
  return false;
}

class JpegDepth : public ::testing::TestWithParam<int> {};

// The same picture from each depth (24 bits at odd width reads padded rows)
// comes out the right way up, unsheared, in its colours, as baseline JFIF with
// 2x2 chroma sampling.
TEST_P(JpegDepth, DecodesToTheFramePicture) {
  const TestFrame frame = MakeFrame(kWidth, kHeight, GetParam(), Quadrants);
  testsupport::TempDir dir;
  const auto file = dir / "still.jpg";
  ASSERT_TRUE(WriteJpegFile(&frame.header, frame.pixels.data(), 90, file.c_str()));

  const auto bytes = testsupport::ReadFileBytes(file);
  ASSERT_GT(bytes.size(), 20u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xD8);
  EXPECT_EQ(std::string(bytes.begin() + 6, bytes.begin() + 11), std::string("JFIF\0", 5));
  EXPECT_EQ(bytes[11], 1);  // version 1.01
  EXPECT_EQ(bytes[12], 1);
  EXPECT_TRUE(HasMarkerBeforeScan(bytes, 0xC0)) << "no baseline frame header";

  const auto info = testsupport::RunTool(
      {"identify", "-format", "%w %h %[jpeg:sampling-factor] %[interlace]", file.string()});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_EQ(info.out, "321 241 2x2,1x1,1x1 None");

  const DecodedPicture picture = Decode(file);
  ASSERT_EQ(picture.width, kWidth);
  ASSERT_EQ(picture.height, kHeight);
  // Regions keep clear of the edges between quadrants, which JPEG blurs.
  const int m = 20, midX = kWidth / 2, midY = kHeight / 2;
  ExpectNear(picture.Average(m, m, midX - m, midY - m), {255, 0, 0}, 8, "top left");
  ExpectNear(picture.Average(midX + m, m, kWidth - m, midY - m), {0, 255, 0}, 8, "top right");
  ExpectNear(picture.Average(m, midY + m, midX - m, kHeight - m), {0, 0, 255}, 8, "bottom left");
  ExpectNear(picture.Average(midX + m, midY + m, kWidth - m, kHeight - m), {255, 255, 255}, 8,
             "bottom right");
  // The very first and last rows too: the top row is the last stored row.
  ExpectNear(picture.Average(m, 0, midX - m, 2), {255, 0, 0}, 12, "top row");
  ExpectNear(picture.Average(m, kHeight - 2, midX - m, kHeight), {0, 0, 255}, 12, "bottom row");
}

INSTANTIATE_TEST_SUITE_P(Depths, JpegDepth, ::testing::Values(16, 24, 32));

// The exact bytes handed to the library, for a small frame of odd width in
// each depth: top-down rows, red-green-blue, padding skipped.
TEST(JpegWriter, ConvertsEveryDepthToTopDownRgb) {
  const int width = 5, height = 3;
  // Levels that survive the 5-bit round trip unchanged (multiples of 8 widen
  // to 8n + 8 though, so 16-bit frames are checked against the level table).
  auto colour = [](int x, int y) { return Rgb{8 * (x + 1), 8 * (y + 10), 8 * (x + y + 20)}; };
  for (int bits : {16, 24, 32}) {
    const TestFrame frame = MakeFrame(width, height, bits, colour);
    std::vector<uint8_t> storage(height * 3 * width, 0);
    uint8_t* rows[height];
    for (int i = 0; i < height; ++i) rows[i] = storage.data() + i * 3 * width;
    ASSERT_TRUE(ConvertFrameToRgbRows(&frame.header, frame.pixels.data(), 3 * width, rows));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        Rgb expected = colour(x, y);
        if (bits == 16) {
          expected = {expected.r + 8, expected.g + 8, expected.b + 8};  // level n gives 8n + 8
        }
        const uint8_t* p = rows[y] + 3 * x;
        EXPECT_EQ(p[0], expected.r) << bits << " bits, pixel " << x << "," << y;
        EXPECT_EQ(p[1], expected.g) << bits << " bits, pixel " << x << "," << y;
        EXPECT_EQ(p[2], expected.b) << bits << " bits, pixel " << x << "," << y;
      }
    }
  }
}

TEST(JpegWriter, WidensFiveBitLevelsByTheFixedTable) {
  const struct {
    uint16_t word;
    Rgb rgb;
  } cases[] = {
      {0x7FFF, {255, 255, 255}}, {0xFFFF, {255, 255, 255}}, {0x0421, {16, 16, 16}},
      {0x0000, {0, 0, 0}},       {0x8000, {0, 0, 0}},       {0x7C00, {255, 0, 0}},
      {0x03E0, {0, 255, 0}},     {0x001F, {0, 0, 255}},     {0x0842, {24, 24, 24}},
      {0x3DEF, {128, 128, 128}}, {0x7BDE, {248, 248, 248}}, {0x0401, {16, 0, 16}},
  };
  // One pixel per row of a 1-pixel-wide frame: each stored row is padded to 4 bytes.
  const int height = static_cast<int>(std::size(cases));
  platform::BitmapInfoHeader header{40, 1, height, 1, 16, 0, 4u * height, 0, 0, 0, 0};
  std::vector<uint8_t> pixels(4 * height, 0xEE);
  for (int i = 0; i < height; ++i) {
    const int stored = height - 1 - i;  // row i of the picture, counted from the top
    pixels[4 * stored] = static_cast<uint8_t>(cases[i].word);
    pixels[4 * stored + 1] = static_cast<uint8_t>(cases[i].word >> 8);
  }
  std::vector<uint8_t> out(3 * height);
  std::vector<uint8_t*> rows;
  for (int i = 0; i < height; ++i) rows.push_back(out.data() + 3 * i);
  ASSERT_TRUE(ConvertFrameToRgbRows(&header, pixels.data(), 3, rows.data()));
  for (int i = 0; i < height; ++i) {
    EXPECT_EQ(out[3 * i], cases[i].rgb.r) << std::hex << cases[i].word;
    EXPECT_EQ(out[3 * i + 1], cases[i].rgb.g) << std::hex << cases[i].word;
    EXPECT_EQ(out[3 * i + 2], cases[i].rgb.b) << std::hex << cases[i].word;
  }
}

TEST(JpegWriter, ConversionRefusesWhatItCannotFill) {
  const TestFrame frame = MakeFrame(4, 2, 32, [](int, int) { return Rgb{1, 2, 3}; });
  struct Case {
    const char* name;
    platform::BitmapInfoHeader header;
    int rowLength;
  };
  platform::BitmapInfoHeader eightBits = frame.header;
  eightBits.biBitCount = 8;
  platform::BitmapInfoHeader noWidth = frame.header;
  noWidth.biWidth = 0;
  const Case cases[] = {
      {"row length 0", frame.header, 0},   {"row length -12", frame.header, -12},
      {"row too short", frame.header, 11}, {"8 bits", eightBits, 12},
      {"zero width", noWidth, 12},         {"never filled", platform::BitmapInfoHeader{}, 12},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out(2 * 12, 0x77);
    uint8_t* rows[2] = {out.data(), out.data() + 12};
    EXPECT_FALSE(ConvertFrameToRgbRows(&c.header, frame.pixels.data(), c.rowLength, rows))
        << c.name;
    EXPECT_EQ(out, std::vector<uint8_t>(24, 0x77)) << c.name;
  }
  std::vector<uint8_t> out(24);
  uint8_t* rows[2] = {out.data(), out.data() + 12};
  EXPECT_FALSE(ConvertFrameToRgbRows(nullptr, frame.pixels.data(), 12, rows));
}

// Quality reaches the library's tables: ImageMagick estimates it back from
// them (0 maps to the tables of 1).
TEST(JpegWriter, WritesEveryQualityFromZeroToHundred) {
  const TestFrame frame = MakeFrame(kWidth, kHeight, 32, [](int x, int y) {
    return Rgb{(x * 7) & 0xFF, (y * 5) & 0xFF, (x * y) & 0xFF};
  });
  const struct {
    int quality;
    const char* estimate;
  } cases[] = {{0, "1"}, {1, "1"}, {50, "50"}, {100, "100"}};
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    const auto file = dir / "q.jpg";
    ASSERT_TRUE(WriteJpegFile(&frame.header, frame.pixels.data(), c.quality, file.c_str()))
        << c.quality;
    const auto info = testsupport::RunTool({"identify", "-format", "%Q", file.string()});
    EXPECT_EQ(info.out, c.estimate) << "quality " << c.quality << " " << info.err;
    const DecodedPicture picture = Decode(file);
    EXPECT_EQ(picture.width, kWidth);
  }
}

TEST(JpegWriter, RefusesBadRequestsWithoutTouchingTheDisk) {
  const TestFrame good = MakeFrame(16, 16, 24, Quadrants);
  platform::BitmapInfoHeader tooWide = good.header;
  tooWide.biWidth = 70000;  // beyond what a JPEG frame header can hold
  platform::BitmapInfoHeader zeroHeight = good.header;
  zeroHeight.biHeight = 0;
  platform::BitmapInfoHeader eightBits = good.header;
  eightBits.biBitCount = 8;
  const platform::BitmapInfoHeader neverFilled{};
  const struct {
    const char* name;
    const platform::BitmapInfoHeader* header;
    int quality;
    const char* fileName;
  } cases[] = {
      {"quality -1", &good.header, -1, "a.jpg"},
      {"quality 101", &good.header, 101, "a.jpg"},
      {"quality INT_MIN", &good.header, INT_MIN, "a.jpg"},
      {"quality INT_MAX", &good.header, INT_MAX, "a.jpg"},
      {"no header", nullptr, 75, "a.jpg"},
      {"never filled", &neverFilled, 75, "a.jpg"},
      {"zero height", &zeroHeight, 75, "a.jpg"},
      {"8 bits", &eightBits, 75, "a.jpg"},
      {"too wide", &tooWide, 75, "a.jpg"},
      {"missing folder", &good.header, 75, "no-such-folder/a.jpg"},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    const auto file = dir / c.fileName;
    EXPECT_FALSE(WriteJpegFile(c.header, good.pixels.data(), c.quality, file.c_str())) << c.name;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << c.name;
  }
  EXPECT_FALSE(WriteJpegFile(&good.header, good.pixels.data(), 75, nullptr));
}

TEST(JpegWriter, ReplacesAnExistingFile) {
  const TestFrame frame = MakeFrame(kWidth, kHeight, 32, Quadrants);
  testsupport::TempDir dir;
  const auto file = dir / "still.jpg";
  {
    std::ofstream old(file, std::ios::binary);
    old << std::string(2000000, 'x');
  }
  ASSERT_TRUE(WriteJpegFile(&frame.header, frame.pixels.data(), 75, file.c_str()));
  EXPECT_LT(std::filesystem::file_size(file), 100000u);
  EXPECT_EQ(Decode(file).height, kHeight);
}

// A write error inside the library (no space left) ends only this still.
TEST(JpegWriter, LibraryErrorReportsFalseAndTheProgramGoesOn) {
  const TestFrame frame = MakeFrame(kWidth, kHeight, 32, Quadrants);
  testsupport::TempDir dir;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto full = dir / ("full" + std::to_string(attempt) + ".jpg");
    ASSERT_TRUE(stilltest::MakeFullDiskFile(full));
    EXPECT_FALSE(WriteJpegFile(&frame.header, frame.pixels.data(), 75, full.c_str()));
  }
  const auto next = dir / "next.jpg";
  ASSERT_TRUE(WriteJpegFile(&frame.header, frame.pixels.data(), 75, next.c_str()));
  EXPECT_EQ(Decode(next).width, kWidth);
}

}  // namespace
}  // namespace glimmerbox
