// The hole mapped into a screen-cast stream, and ticks without a new picture.
#include "capture/stream_crop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace glimmerbox {
namespace {

using platform::pipewire::LatestFrame;
using platform::pipewire::PixelOrder;
using platform::pipewire::StreamPicture;
using platform::pipewire::StreamPointer;

struct AxisCase {
  const char* what;
  QRect monitor;       // logical, on the X root
  QSize streamPixels;  // the stream's size
  QRect hole;          // on the X root
  std::vector<int> columns;
  std::vector<int> rows;
};

TEST(StreamCrop, MapsTheHoleIntoTheStream) {
  const AxisCase cases[] = {
      {"scale 1",
       QRect(0, 0, 1280, 720),
       QSize(1280, 720),
       QRect(10, 20, 4, 3),
       {10, 11, 12, 13},
       {20, 21, 22}},
      {"scale 2",
       QRect(0, 0, 640, 360),
       QSize(1280, 720),
       QRect(10, 20, 3, 2),
       {21, 23, 25},
       {41, 43}},
      {"scale 1.5", QRect(0, 0, 100, 100), QSize(150, 150), QRect(1, 0, 3, 1), {2, 3, 5}, {0}},
      {"second monitor to the right",
       QRect(1280, 0, 1280, 720),
       QSize(1280, 720),
       QRect(1278, 718, 4, 3),
       {-1, -1, 0, 1},
       {718, 719, -1}},
      {"scale 2 monitor below",
       QRect(0, 360, 640, 360),
       QSize(1280, 720),
       QRect(5, 359, 1, 2),
       {11},
       {-1, 1}},
      {"hole past the left and top",
       QRect(0, 0, 100, 100),
       QSize(100, 100),
       QRect(-2, -1, 3, 2),
       {-1, -1, 0},
       {-1, 0}},
      {"hole past the right and bottom",
       QRect(0, 0, 100, 50),
       QSize(100, 50),
       QRect(98, 49, 4, 2),
       {98, 99, -1, -1},
       {49, -1}},
      {"hole wholly off the monitor",
       QRect(0, 0, 100, 100),
       QSize(100, 100),
       QRect(300, 0, 2, 1),
       {-1, -1},
       {0}},
  };
  for (const AxisCase& c : cases) {
    SCOPED_TRACE(c.what);
    const CropMap map = MapHoleIntoStream(c.hole, {c.monitor, c.streamPixels});
    EXPECT_EQ(map.columns, c.columns);
    EXPECT_EQ(map.rows, c.rows);
  }
}

TEST(StreamCrop, PlacesTheStreamWhereTheDesktopSays) {
  const QPoint position(1280, 0);
  const QSize logical(640, 360);
  const StreamPlacement told = PlaceStream(&position, &logical, QSize(1280, 720), QSize(1920, 720));
  EXPECT_EQ(told.monitor, QRect(1280, 0, 640, 360));
  // Nothing said: the stream covers the X root from its origin.
  const StreamPlacement untold = PlaceStream(nullptr, nullptr, QSize(1280, 720), QSize(640, 360));
  EXPECT_EQ(untold.monitor, QRect(0, 0, 640, 360));
  EXPECT_EQ(untold.streamPixels, QSize(1280, 720));
}

// A 3 x 2 picture whose rows are padded to 16 bytes; pixel (x, y) holds
// bytes x+1, y+1, 7 and a junk fourth byte.
StreamPicture SmallPicture(PixelOrder order) {
  StreamPicture picture;
  picture.width = 3;
  picture.height = 2;
  picture.stride = 16;
  picture.order = order;
  picture.sequence = 1;
  picture.pixels.assign(32, 0xEE);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      uint8_t* p = picture.pixels.data() + 16 * y + 4 * x;
      p[0] = static_cast<uint8_t>(x + 1);
      p[1] = static_cast<uint8_t>(y + 1);
      p[2] = 7;
      p[3] = 0x12;
    }
  }
  return picture;
}

TEST(StreamCrop, CopiesBottomUpWithBlackOffTheMonitor) {
  struct OrderCase {
    PixelOrder order;
    uint32_t topLeft;  // the frame's pixel for stream pixel (0, 0), as blue | green | red | 0xFF
  } orders[] = {{PixelOrder::kBgrx, 0xFF070101u}, {PixelOrder::kRgbx, 0xFF010107u}};
  for (const OrderCase& c : orders) {
    const StreamPicture picture = SmallPicture(c.order);
    CropMap map{{0, 2, -1}, {0, 1, -1}};  // 3 x 3 out: a column and a row off the monitor
    std::vector<uint32_t> out(9, 0xABABABABu);
    CopyCrop(picture, map, reinterpret_cast<uint8_t*>(out.data()), 12);
    // Bottom-up: the hole's first row is the frame's last.
    EXPECT_EQ(out[6], c.topLeft);
    const uint32_t rightOfSecondRow = out[3 + 1];
    EXPECT_EQ(rightOfSecondRow & 0xFF000000u, 0xFF000000u);
    EXPECT_EQ(
        c.order == PixelOrder::kBgrx ? (rightOfSecondRow & 0xFF) : (rightOfSecondRow >> 16) & 0xFF,
        3u);                                            // stream column 2
    EXPECT_EQ(out[8], 0u);                              // off to the right
    for (int x = 0; x < 3; ++x) EXPECT_EQ(out[x], 0u);  // the row below the monitor

    // Columns in one run (scale 1) after one off the monitor.
    std::vector<uint32_t> run(3, 0xABABABABu);
    CopyCrop(picture, CropMap{{-1, 1, 2}, {1}}, reinterpret_cast<uint8_t*>(run.data()), 12);
    const uint32_t secondOfSecondRow =
        c.order == PixelOrder::kBgrx ? 0xFF070202u : 0xFF020207u;  // stream pixel (1, 1)
    const uint32_t nextColumn = c.order == PixelOrder::kBgrx ? 1u : 0x10000u;  // its red or blue
    EXPECT_EQ(run, (std::vector<uint32_t>{0u, secondOfSecondRow, secondOfSecondRow + nextColumn}));
  }
}

TEST(StreamCrop, PointerMapsBackIntoTheHole) {
  const StreamPlacement scale2{QRect(0, 0, 640, 360), QSize(1280, 720)};
  StreamPointer pointer{true, true, 42, 40};
  int x = -1, y = -1;
  ASSERT_TRUE(PointerInHole(pointer, QRect(10, 20, 30, 30), scale2, &x, &y));
  EXPECT_EQ(x, 11);
  EXPECT_EQ(y, 0);
  EXPECT_FALSE(PointerInHole(pointer, QRect(22, 20, 30, 30), scale2, &x, &y));
  pointer.visible = false;  // off the streamed monitor
  EXPECT_FALSE(PointerInHole(pointer, QRect(10, 20, 30, 30), scale2, &x, &y));
}

std::vector<uint8_t> Pixels(const FrameImage& frame) {
  const size_t size = static_cast<size_t>(frame.header().biSizeImage);
  return std::vector<uint8_t>(frame.pixels, frame.pixels + size);
}

TEST(StreamCrop, TicksWithoutANewPictureRepeatTheLast) {
  LatestFrame frames;
  StreamCropper cropper;
  FrameImage frame;
  const QRect hole(1, 0, 2, 2);
  const QSize root(3, 2);

  // Nothing delivered yet: black, of the hole's size.
  ASSERT_TRUE(cropper.Fill(frames, hole, nullptr, nullptr, root, false, false, frame));
  EXPECT_EQ(frame.header().biWidth, 2);
  EXPECT_EQ(frame.header().biHeight, 2);
  EXPECT_EQ(Pixels(frame), std::vector<uint8_t>(16, 0));

  StreamPicture first = SmallPicture(PixelOrder::kBgrx);
  frames.PublishPicture(first.pixels.data(), 3, 2, first.stride, PixelOrder::kBgrx);
  ASSERT_TRUE(cropper.Fill(frames, hole, nullptr, nullptr, root, false, false, frame));
  EXPECT_FALSE(cropper.Repeated());
  const std::vector<uint8_t> firstPixels = Pixels(frame);
  EXPECT_EQ(firstPixels[8], 2);  // top-left of the hole: stream (1, 0)

  // A still screen sends nothing: the same picture again, said to be a repeat.
  std::memset(frame.pixels, 0x55, frame.capacity);
  ASSERT_TRUE(cropper.Fill(frames, hole, nullptr, nullptr, root, false, false, frame));
  EXPECT_TRUE(cropper.Repeated());
  EXPECT_EQ(Pixels(frame), firstPixels);

  // A grab that may answer "unchanged" leaves the frame alone.
  std::memset(frame.pixels, 0x55, frame.capacity);
  ASSERT_TRUE(cropper.Fill(frames, hole, nullptr, nullptr, root, false, true, frame));
  EXPECT_TRUE(cropper.Repeated());
  EXPECT_EQ(Pixels(frame), std::vector<uint8_t>(16, 0x55));

  // The pointer moving on a still screen is a change.
  frames.PublishPointer({true, true, 1, 0});
  ASSERT_TRUE(cropper.Fill(frames, hole, nullptr, nullptr, root, true, false, frame));
  EXPECT_FALSE(cropper.Repeated());
  EXPECT_NE(Pixels(frame), firstPixels);

  // A new picture replaces the old one.
  StreamPicture second = SmallPicture(PixelOrder::kBgrx);
  second.pixels[4 * 1] = 0x40;
  frames.PublishPicture(second.pixels.data(), 3, 2, second.stride, PixelOrder::kBgrx);
  ASSERT_TRUE(cropper.Fill(frames, hole, nullptr, nullptr, root, false, false, frame));
  EXPECT_FALSE(cropper.Repeated());
  EXPECT_EQ(Pixels(frame)[8], 0x40);
}

// The stream's thread publishes while ticks read: every frame is one whole
// picture, never rows of two.
TEST(StreamCrop, PicturesPublishedWhileTicksReadAreNeverMixed) {
  constexpr int kWidth = 64, kHeight = 48;
  LatestFrame frames;
  std::atomic<bool> done{false};
  std::thread stream([&] {
    std::vector<uint8_t> rows(kWidth * 4 * kHeight);
    for (int n = 1; n <= 2000; ++n) {
      std::memset(rows.data(), n & 0x7F, rows.size());
      frames.PublishPicture(rows.data(), kWidth, kHeight, kWidth * 4, PixelOrder::kBgrx);
    }
    done = true;
  });
  StreamCropper cropper;
  FrameImage frame;
  int mixed = 0, reads = 0;
  while (!done || reads == 0) {
    ASSERT_TRUE(cropper.Fill(frames, QRect(0, 0, kWidth, kHeight), nullptr, nullptr,
                             QSize(kWidth, kHeight), false, false, frame));
    const uint8_t first = frame.pixels[0];
    for (int i = 0; i < kWidth * kHeight; ++i) {
      if (frame.pixels[4 * i] != first) {
        ++mixed;
        break;
      }
    }
    ++reads;
  }
  stream.join();
  EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
}

}  // namespace
}  // namespace glimmerbox
