/*
 * Checks WriteBmpFile from both ends: the bytes it puts on disk and the picture an outside reader
 * makes of them. MakeFrame turns a colour function into a header and pixel array at a chosen
 * depth, the writer stores them in a temporary folder, and the decoded pixels are compared with
 * the same colour function. Refusals are checked by the false result together with a folder that
 * stays empty. The tests share no state; each makes its own frame and folder.
 */
#include "still/bmp_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "support/external_tool.h"
#include "test_frames.h"

namespace glimmerbox {
namespace {

using stilltest::MakeFrame;
using stilltest::Rgb;
using stilltest::TestFrame;

// Every pixel differs from its neighbours in a way that shows a flip, a shear
// or swapped channels.
Rgb Pattern(int x, int y) { return {(x * 255) / 320, (y * 255) / 240, (x ^ (3 * y)) & 0xFF}; }

// Puts the value together byte by byte, so the result does not depend on the host's byte order: 7A
// 5E 02 00 gives 155258. The caller must make sure that at + 3 lies inside the vector.
uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
         (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

class BmpDepth : public ::testing::TestWithParam<int> {};

// ImageMagick reads the file back at its size, top row first, pixel for pixel.
TEST_P(BmpDepth, ReadsBackAsTheFramePicture) {
  const int bits = GetParam();
  // An odd width forces row padding: 321 pixels take 642 bytes at 16 bits and 963 at 24, stored as
  // 644 and 964.
  const int width = 321, height = 241;
  const TestFrame frame = MakeFrame(width, height, bits, Pattern);
  testsupport::TempDir dir;
  const auto file = dir / "still.bmp";
  ASSERT_TRUE(WriteBmpFile(&frame.header, frame.pixels.data(), file.c_str()));

  const auto bytes = testsupport::ReadFileBytes(file);
  // 54 is the 14-byte file header plus the 40-byte info header. A short file has to end the test
  // here, since the checks below index into it.
  ASSERT_EQ(bytes.size(), 54 + frame.header.biSizeImage);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  EXPECT_EQ(Le32(bytes, 2), bytes.size());
  EXPECT_EQ(Le32(bytes, 6), 0u);  // both reserved words
  EXPECT_EQ(Le32(bytes, 10), 54u);
  EXPECT_EQ(std::memcmp(bytes.data() + 14, &frame.header, 40), 0);
  EXPECT_EQ(std::memcmp(bytes.data() + 54, frame.pixels.data(), frame.pixels.size()), 0);

  const auto size = testsupport::RunTool({"identify", "-format", "%w %h", file.string()});
  ASSERT_EQ(size.exitCode, 0) << size.err;
  EXPECT_EQ(size.out, "321 241");

  const auto raw = testsupport::RunTool({"convert", file.string(), "-depth", "8", "rgb:-"});
  ASSERT_EQ(raw.exitCode, 0) << raw.err;
  ASSERT_EQ(raw.out.size(), 3u * width * height);
  // 5-bit levels are widened by the reader's own rule; allow it one step.
  const int tolerance = bits == 16 ? 1 : 0;
  int mismatches = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Rgb expected = Pattern(x, y);
      // Five bits per channel survive, widened as n * 255 / 31: 200 becomes level 25 and is
      // expected back as 205.
      if (bits == 16) {
        expected = {(expected.r >> 3) * 255 / 31, (expected.g >> 3) * 255 / 31,
                    (expected.b >> 3) * 255 / 31};
      }
      const auto* p = reinterpret_cast<const uint8_t*>(raw.out.data()) + 3 * (y * width + x);
      if (std::abs(p[0] - expected.r) > tolerance || std::abs(p[1] - expected.g) > tolerance ||
          std::abs(p[2] - expected.b) > tolerance) {
        // Only the first three bad pixels are named, so a shifted picture does not flood the log;
        // the total is checked after the loops.
        if (++mismatches <= 3) ADD_FAILURE() << "pixel " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Depths, BmpDepth, ::testing::Values(16, 24, 32));

TEST(BmpWriter, ReplacesAnExistingLargerFile) {
  const TestFrame frame = MakeFrame(33, 7, 24, Pattern);
  testsupport::TempDir dir;
  const auto file = dir / "still.bmp";
  {
    std::ofstream old(file, std::ios::binary);
    old << std::string(100000, 'x');
  }
  ASSERT_TRUE(WriteBmpFile(&frame.header, frame.pixels.data(), file.c_str()));
  // 33 pixels at 24 bits need 99 bytes, padded to 100, so seven rows make a file of 754 bytes;
  // leftovers of the old 100000 would show.
  EXPECT_EQ(std::filesystem::file_size(file), 54 + frame.header.biSizeImage);
}

// A frame that holds no picture, or a place no file can be made, gives false
// and leaves nothing on disk.
TEST(BmpWriter, RefusesFramesWithoutAPictureAndBadPlaces) {
  const TestFrame good = MakeFrame(17, 9, 32, Pattern);
  struct Case {
    const char* name;
    std::function<void(platform::BitmapInfoHeader&)> spoil;
    const char* fileName;
  };
  const Case cases[] = {
      {"never filled", [](auto& h) { h = platform::BitmapInfoHeader{}; }, "a.bmp"},
      {"zero width", [](auto& h) { h.biWidth = 0; }, "a.bmp"},
      {"zero height", [](auto& h) { h.biHeight = 0; }, "a.bmp"},
      {"8 bits", [](auto& h) { h.biBitCount = 8; }, "a.bmp"},
      {"15 bits", [](auto& h) { h.biBitCount = 15; }, "a.bmp"},
      {"pixels short of the rows", [](auto& h) { h.biSizeImage -= 4; }, "a.bmp"},
      {"missing folder", [](auto&) {}, "no-such-folder/a.bmp"},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    // Each case spoils a fresh copy, so one defect does not carry over into the next case.
    platform::BitmapInfoHeader header = good.header;
    c.spoil(header);
    const auto file = dir / c.fileName;
    EXPECT_FALSE(WriteBmpFile(&header, good.pixels.data(), file.c_str())) << c.name;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << c.name;
  }
  testsupport::TempDir dir;
  const auto file = dir / "a.bmp";
  EXPECT_FALSE(WriteBmpFile(nullptr, good.pixels.data(), file.c_str()));
  EXPECT_FALSE(WriteBmpFile(&good.header, nullptr, file.c_str()));
  EXPECT_FALSE(WriteBmpFile(&good.header, good.pixels.data(), nullptr));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(BmpWriter, FailedWriteReportsFalseAndTheNextStillWorks) {
  const TestFrame frame = MakeFrame(64, 64, 32, Pattern);
  testsupport::TempDir dir;
  ASSERT_TRUE(stilltest::MakeFullDiskFile(dir / "full.bmp"));
  EXPECT_FALSE(WriteBmpFile(&frame.header, frame.pixels.data(), (dir / "full.bmp").c_str()));
  // Runs in the same process right after the failure, so anything the failed call left behind that
  // blocks a later write would show here.
  EXPECT_TRUE(WriteBmpFile(&frame.header, frame.pixels.data(), (dir / "next.bmp").c_str()));
}

}  // namespace
}  // namespace glimmerbox
