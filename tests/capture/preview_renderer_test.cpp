/*
 * Checks how captured frames reach the preview box, from the geometry up to the renderer's state.
 * The fitting and scaling functions are tested first on their own, with plain numbers and a bare
 * image. The renderer tests then attach a shared picture with SetWindow, switch the box on, and
 * draw a small numbered frame into it. They observe the result through the picture's Read and
 * TakeChange, and through NeedsFrame, so the order of calls within a test matters.
 */
#include "capture/preview_renderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace glimmerbox {
namespace {

TEST(PreviewFit, KeepsProportionsAndCentres) {
  struct Case {
    int w, h, boxW, boxH;
    QRect expected;
  };
  // The longer side fills the box and the other is scaled with integer division, as are the
  // margins. For 321 x 241 in 210 x 171, the height is 210 * 241 / 321 = 157 and the top margin
  // (171 - 157) / 2 = 7.
  const Case cases[] = {
      {320, 240, 160, 160, QRect(0, 20, 160, 120)},  // wider than the box
      {100, 400, 160, 160, QRect(60, 0, 40, 160)},   // taller than the box
      {320, 240, 160, 120, QRect(0, 0, 160, 120)},   // the box's own proportions
      {321, 241, 210, 171, QRect(0, 7, 210, 157)},   // truncated divisions
      {10, 10, 210, 171, QRect(19, 0, 171, 171)},    // enlarged
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PreviewFit(c.w, c.h, c.boxW, c.boxH), c.expected)
        << c.w << "x" << c.h << " in " << c.boxW << "x" << c.boxH;
  }
}

// A 4 x 2 frame whose pixels are numbered; bottom-up rows as grabbed.
struct NumberedFrame {
  platform::BitmapInfoHeader header;
  std::vector<uint8_t> pixels;
  explicit NumberedFrame(int bits)
      : header(platform::DibHeader(4, 2, static_cast<uint16_t>(bits))) {
    const uint32_t stride = platform::DibStride(4, header.biBitCount);
    pixels.assign(stride * 2, 0);
    for (int y = 0; y < 2; ++y) {  // y counted from the top of the picture
      for (int x = 0; x < 4; ++x) {
        const int level = (y * 4 + x) * 3;  // 0..21, five bits are enough
        // Row 0 of the picture goes last in memory, hence 1 - y. The product x * bits is taken
        // before the division, giving steps of 2, 3 or 4 bytes.
        uint8_t* p = pixels.data() + (1 - y) * stride + x * bits / 8;
        if (bits == 16) {
          // The same level fills three five-bit fields, so the highest, 21, fits without spilling
          // into its neighbour.
          const uint16_t w = static_cast<uint16_t>(level << 10 | level << 5 | level);
          std::memcpy(p, &w, 2);
        } else {
          p[0] = p[1] = p[2] = static_cast<uint8_t>(level << 3);
        }
      }
    }
  }
};

TEST(StretchDibNearest, DrawsUprightAndRepeatsPixelsWhenEnlarging) {
  for (int bits : {16, 24, 32}) {
    SCOPED_TRACE(bits);
    const NumberedFrame frame(bits);
    QImage image(10, 6, QImage::Format_RGB32);
    // White differs from every grey the frame can produce, so a pixel written outside the target
    // shows up.
    image.fill(Qt::white);
    StretchDibNearest(frame.header, frame.pixels.data(), image, QRect(1, 1, 8, 4));
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 10; ++x) {
        const QRgb got = image.pixel(x, y);
        if (x < 1 || x > 8 || y < 1 || y > 4) {
          EXPECT_EQ(got, qRgb(255, 255, 255)) << "margin " << x << "," << y;
          continue;
        }
        // The 8 x 4 target doubles each source pixel both ways: target pixel (8, 4) comes from
        // column 3 of row 1, level 21.
        const int level = (((y - 1) / 2) * 4 + (x - 1) / 2) * 3;
        // Five-bit values are widened by repeating their top bits, so 21 becomes 168 | 5 = 173;
        // the deeper formats already store 21 << 3 = 168.
        const int value = bits == 16 ? (level << 3 | level >> 2) : level << 3;
        EXPECT_EQ(qBlue(got), value) << x << "," << y;
      }
    }
  }
}

TEST(PreviewRenderer, DrawsIntoThePictureOrBlacksItOut) {
  PreviewPicture picture;
  picture.Resize(QSize(8, 4));
  PreviewRenderer renderer;
  const NumberedFrame frame(32);
  // The bottom right pixel shows the frame's brightest level. The top left one has level 0 and
  // would look the same drawn or cleared.
  auto corner = [&] {
    // Zero has no alpha, unlike qRgb(0, 0, 0), so a Read that never ran its callback cannot pass
    // for black.
    QRgb pixel = 0;
    picture.Read([&](const QImage& image) { pixel = image.pixel(7, 3); });
    return pixel;
  };
  EXPECT_TRUE(renderer.Draw(frame.pixels.data(), frame.header)) << "no picture: nothing to do";
  EXPECT_FALSE(picture.TakeChange());
  renderer.SetWindow(&picture);
  EXPECT_TRUE(renderer.Draw(nullptr, frame.header)) << "preview off: the picture is cleared";
  EXPECT_EQ(corner(), qRgb(0, 0, 0));
  EXPECT_FALSE(picture.TakeChange()) << "a new picture is black already: nothing to repaint";
  renderer.SetEnabled(true);
  // With the box on, missing pixels count as a failure, whereas the same call succeeded while it
  // was off.
  EXPECT_FALSE(renderer.Draw(nullptr, frame.header));
  EXPECT_TRUE(renderer.Draw(frame.pixels.data(), frame.header));
  EXPECT_TRUE(picture.TakeChange());
  EXPECT_EQ(qBlue(corner()), 21 << 3);
  renderer.SetEnabled(false);
  renderer.Draw(frame.pixels.data(), frame.header);
  EXPECT_EQ(corner(), qRgb(0, 0, 0));
}

// A tick whose picture did not change draws nothing, so the box must say when
// it lacks the latest frame.
TEST(PreviewRenderer, NeedsAFrameAfterAnythingThatLeftTheBoxWithoutOne) {
  PreviewPicture picture;
  picture.Resize(QSize(8, 4));
  PreviewRenderer renderer;
  const NumberedFrame frame(32);
  EXPECT_FALSE(renderer.NeedsFrame()) << "no box";
  renderer.SetWindow(&picture);
  EXPECT_FALSE(renderer.NeedsFrame()) << "the box is off";
  struct Case {
    const char* what;
    std::function<void()> act;
    bool needs;
  };
  // The steps build on each other: each starts from the state the one before left, so they cannot
  // be reordered or run alone.
  const Case cases[] = {
      {"switched on", [&] { renderer.SetEnabled(true); }, true},
      {"a frame drawn", [&] { renderer.Draw(frame.pixels.data(), frame.header); }, false},
      {"a repeated frame", [&] { renderer.KeepPicture(); }, false},
      {"cleared", [&] { renderer.Clear(); }, true},
      {"a frame drawn", [&] { renderer.Draw(frame.pixels.data(), frame.header); }, false},
      {"resized", [&] { picture.Resize(QSize(16, 8)); }, true},
      {"a frame drawn", [&] { renderer.Draw(frame.pixels.data(), frame.header); }, false},
      {"resized to the same size", [&] { picture.Resize(QSize(16, 8)); }, false},
      {"switched off", [&] { renderer.SetEnabled(false); }, false},
  };
  for (const Case& c : cases) {
    c.act();
    EXPECT_EQ(renderer.NeedsFrame(), c.needs) << c.what;
  }
  // Discards the change left pending by the earlier draws, so that the next check sees just what
  // KeepPicture does.
  picture.TakeChange();
  renderer.KeepPicture();
  EXPECT_TRUE(picture.TakeChange()) << "a repeated frame blacks out a box switched off";
  picture.Read([](const QImage& image) { EXPECT_EQ(image.pixel(3, 3), qRgb(0, 0, 0)); });
  renderer.KeepPicture();
  EXPECT_FALSE(picture.TakeChange()) << "a box already black is not painted again";
}

}  // namespace
}  // namespace glimmerbox
