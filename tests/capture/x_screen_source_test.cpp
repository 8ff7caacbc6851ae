// Grabs that read only what changed, and ticks that read nothing, give the
// same pictures as reading the whole hole every time: a scripted desktop is
// read by a source that watches changes, into a small pool of reused buffers,
// and by one that always reads everything. Frames read straight into shared
// segments for an encoder (top-down rows) hold the same picture and give the
// encoder the same planes as converted bottom-up frames.
#include "capture/x_screen_source.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/codecs/dib_frame_source.h"
#include "support/painted_desktop_test.h"

namespace glimmerbox {
namespace {

using testsupport::RootArea;

bool SamePicture(const FrameImage& a, const FrameImage& b) {
  return a.pixels != nullptr && b.pixels != nullptr &&
         a.header().biSizeImage == b.header().biSizeImage &&
         std::memcmp(a.pixels, b.pixels, a.header().biSizeImage) == 0;
}

// The picture's row `y` from the top, in either row order.
const uint8_t* RowFromTop(const FrameImage& frame, int y) {
  const int height = std::abs(frame.header().biHeight);
  const size_t stride = platform::DibStride(frame.header().biWidth, frame.header().biBitCount);
  const int stored = frame.header().biHeight < 0 ? y : height - 1 - y;
  return frame.pixels + static_cast<size_t>(stored) * stride;
}

// A top-down frame of undefined fourth bytes shows the same colours as a
// bottom-up one; two bottom-up frames must be the same bytes.
bool SameColours(const FrameImage& topDown, const FrameImage& bottomUp) {
  if (topDown.header().biHeight > 0) return SamePicture(topDown, bottomUp);
  const platform::BitmapInfoHeader& a = topDown.header();
  const platform::BitmapInfoHeader& b = bottomUp.header();
  if (topDown.pixels == nullptr || bottomUp.pixels == nullptr || a.biWidth != b.biWidth ||
      -a.biHeight != b.biHeight || a.biBitCount != 32 || b.biBitCount != 32) {
    return false;
  }
  for (int y = 0; y < b.biHeight; ++y) {
    const uint8_t* p = RowFromTop(topDown, y);
    const uint8_t* q = RowFromTop(bottomUp, y);
    for (int x = 0; x < b.biWidth; ++x) {
      if (std::memcmp(p + 4 * x, q + 4 * x, 3) != 0) return false;
    }
  }
  return true;
}

// The planes an encoder is handed for frames of `frame`'s size.
std::unique_ptr<platform::codecs::DibFrameSource> EncoderInputFor(const FrameImage& frame,
                                                                  AVPixelFormat target) {
  platform::BitmapInfoHeader bottomUp = frame.header();
  bottomUp.biHeight = std::abs(bottomUp.biHeight);
  const auto layout = platform::codecs::DibLayout::From(bottomUp);
  return layout ? platform::codecs::DibFrameSource::Create(*layout, target) : nullptr;
}

std::vector<uint8_t> PlaneBytes(const AVFrame* planes, AVPixelFormat target);

// The encoder's input planes made from `frame` alone, plane after plane, row after row.
std::vector<uint8_t> PlanesFor(const FrameImage& frame, AVPixelFormat target) {
  auto source = EncoderInputFor(frame, target);
  if (!source) return {};
  return PlaneBytes(frame.header().biHeight < 0 ? source->PrepareTopDown(frame.pixels, {})
                                                : source->Prepare(frame.pixels),
                    target);
}

std::vector<uint8_t> PlaneBytes(const AVFrame* planes, AVPixelFormat target) {
  if (planes == nullptr) return {};
  std::vector<uint8_t> out;
  for (int i = 0; i < 3; ++i) {
    const bool chroma = target != AV_PIX_FMT_GBRP && i > 0;
    const int width = chroma ? (planes->width + 1) / 2 : planes->width;
    const int height = chroma ? (planes->height + 1) / 2 : planes->height;
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = planes->data[i] + static_cast<ptrdiff_t>(y) * planes->linesize[i];
      out.insert(out.end(), row, row + width);
    }
  }
  return out;
}

class XScreenSourceTest : public testsupport::PaintedDesktopTest {
 protected:
  static void Move(xcb_window_t window, int x, int y) {
    const uint32_t place[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
    xcb_configure_window(desktop->connection(), window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y,
                         place);
    desktop->Sync();
  }
};

TEST_F(XScreenSourceTest, ChangesOnlyGrabsEqualWholeGrabs) {
  const xcb_window_t root = desktop->root();
  struct Step {
    const char* what;
    std::function<void(RootArea&)> act;
    bool changesPicture;  // with the pointer drawn
    bool changesWithoutPointer;
  };
  std::unique_ptr<testsupport::ColourWindow> window;
  const std::vector<Step> steps = {
      {"nothing", [](RootArea&) {}, false, false},
      {"drawn inside",
       [&](RootArea& a) { Fill(root, a.hole.x() + 30, a.hole.y() + 20, 40, 9, 0xc03020); }, true,
       true},
      {"drawn inside again",
       [&](RootArea& a) { Fill(root, a.hole.x() + 100, a.hole.y() + 50, 20, 20, 0x102030); }, true,
       true},
      {"drawn outside",
       [&](RootArea& a) { Fill(root, a.hole.x() + a.hole.width() + 5, 0, 20, 20, 0x2040c0); },
       false, false},
      {"pointer into the hole",
       [&](RootArea& a) { desktop->WarpPointer(a.hole.x() + 50, a.hole.y() + 25); }, true, false},
      {"pointer still, drawn under it",
       [&](RootArea& a) { Fill(root, a.hole.x() + 45, a.hole.y() + 30, 30, 4, 0x30c060); }, true,
       true},
      {"pointer moved",
       [&](RootArea& a) { desktop->WarpPointer(a.hole.x() + 120, a.hole.y() + 90); }, true, false},
      {"nothing", [](RootArea&) {}, false, false},
      {"window over an edge",
       [&](RootArea& a) {
         window = std::make_unique<testsupport::ColourWindow>(
             *desktop, testsupport::Rect{a.hole.x() - 20, a.hole.y() + 60, 90, 50},
             [](int x, int y) { return static_cast<uint32_t>((x * 7) << 8 | (y * 5)); });
         desktop->Sync();
       },
       true, true},
      {"window moved", [&](RootArea& a) { Move(window->id(), a.hole.x() + 150, a.hole.y() + 10); },
       true, true},
      {"pointer out of the hole",
       [&](RootArea& a) { desktop->WarpPointer(a.hole.x() - 30, a.hole.y() - 30); }, true, false},
      {"nothing", [](RootArea&) {}, false, false},
      {"hole moved", [](RootArea& a) { a.hole.translate(7, 3); }, true, true},
      {"drawn across it all",
       [&](RootArea& a) { Fill(root, a.hole.x() - 5, a.hole.y() + 100, 600, 3, 0xe0e0e0); }, true,
       true},
      {"window gone",
       [&](RootArea&) {
         window.reset();
         desktop->Sync();
       },
       true, true},
      {"nothing", [](RootArea&) {}, false, false},
  };

  // The hole fully on the screen, and partly beyond its right and bottom edges.
  const QRect holes[] = {QRect(100, 80, 300, 200), QRect(420, 330, 300, 200)};
  for (const bool topDown : {false, true}) {
    for (const QRect& startHole : holes) {
      for (const bool drawPointer : {true, false}) {
        SCOPED_TRACE(std::string("pointer ") + (drawPointer ? "drawn" : "not drawn") +
                     ", hole at " + std::to_string(startHole.x()) +
                     (topDown ? ", top-down frames" : ""));
        desktop->WarpPointer(0, 0);
        RootArea area(root, startHole);
        const auto whole = testsupport::WholeGrabSource(area);
        XScreenSource tracked(area);
        tracked.AcceptTopDownFrames(topDown);
        // Only a hole wholly on the screen is read without a copy.
        const bool direct = topDown && startHole == holes[0];

        // As in a recording, each filled buffer leaves and the oldest comes
        // back, holding an older picture.
        std::array<FrameImage, 3> pool;
        // The encoder's input, kept from frame to frame as the writer keeps
        // it: each top-down frame converts only the rows it says changed.
        std::unique_ptr<platform::codecs::DibFrameSource> encoderInput;
        FrameImage expected;
        size_t next = 0;
        tracked.GrabFrame(pool[next], drawPointer);
        ASSERT_TRUE(tracked.WatchesChanges());
        for (const Step& step : steps) {
          step.act(area);
          whole->GrabFrame(expected, drawPointer);
          FrameImage& buffer = pool[(next + 1) % pool.size()];
          const GrabResult result = tracked.GrabChangedFrame(buffer, drawPointer);
          const bool changes = drawPointer ? step.changesPicture : step.changesWithoutPointer;
          EXPECT_EQ(result, changes ? GrabResult::kFilled : GrabResult::kUnchanged) << step.what;
          if (result == GrabResult::kFilled) next = (next + 1) % pool.size();
          const FrameImage* latest = &pool[next];
          EXPECT_EQ(latest->header().biHeight < 0, direct) << step.what;
          EXPECT_TRUE(SameColours(*latest, expected)) << step.what;
          if (direct && result == GrabResult::kFilled) {
            if (!encoderInput) encoderInput = EncoderInputFor(*latest, AV_PIX_FMT_YUV420P);
            ASSERT_NE(encoderInput, nullptr);
            EXPECT_TRUE(PlaneBytes(encoderInput->PrepareTopDown(latest->pixels, latest->changes),
                                   AV_PIX_FMT_YUV420P) == PlanesFor(expected, AV_PIX_FMT_YUV420P))
                << step.what << ": the planes converted only where rows changed differ";
          }
        }
      }
    }
  }
}

// The encoder is given the same planes whether a frame was copied into
// bottom-up rows or read straight into its segment: odd sizes (chroma of the
// last row and column), the arrow cut by the edges, each converter.
TEST_F(XScreenSourceTest, TopDownFramesGiveTheEncoderTheSamePlanes) {
  const xcb_window_t root = desktop->root();
  const testsupport::ColourWindow pattern(
      *desktop, testsupport::Rect{40, 30, 400, 300},
      [](int x, int y) { return static_cast<uint32_t>((x * 37) << 16 | (y * 11) << 8 | (x ^ y)); });
  desktop->Sync();
  for (const QRect& hole : {QRect(51, 43, 301, 201), QRect(60, 50, 64, 48)}) {
    for (const QPoint pointer :
         {QPoint(hole.x() + 20, hole.y() + 15), QPoint(hole.right() - 3, hole.bottom() - 4)}) {
      SCOPED_TRACE(std::to_string(hole.width()) + "x" + std::to_string(hole.height()) +
                   ", pointer at " + std::to_string(pointer.x()));
      desktop->WarpPointer(pointer.x(), pointer.y());
      RootArea area(root, hole);
      XScreenSource copied(area);
      XScreenSource direct(area);
      direct.AcceptTopDownFrames(true);
      FrameImage bottomUp, topDown;
      copied.GrabFrame(bottomUp, true);
      direct.GrabFrame(topDown, true);
      ASSERT_GT(bottomUp.header().biHeight, 0);
      ASSERT_LT(topDown.header().biHeight, 0);
      ASSERT_NE(topDown.segment, nullptr);
      for (const AVPixelFormat target :
           {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_GBRP}) {
        const std::vector<uint8_t> expected = PlanesFor(bottomUp, target);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(PlanesFor(topDown, target) == expected) << av_get_pix_fmt_name(target);
      }
    }
  }
}

// Shared segments mapped into this process.
int SegmentsMapped() {
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);) {
    if (line.find("/SYSV") != std::string::npos) ++count;
  }
  return count;
}

// A bottom-up grab (as the one that tells a movie its format) leaves the
// reader a segment of the frame's size; once frames go into segments of their
// own it is given back, so a recording holds one frame-sized segment fewer,
// and reads of parts still work.
TEST_F(XScreenSourceTest, TopDownFramesLeaveTheReaderNoFrameSizedSegment) {
  Fill(desktop->root(), 40, 30, 400, 300, 0x406080);
  const int before = SegmentsMapped();
  RootArea area(desktop->root(), QRect(60, 50, 320, 240));
  const auto whole = testsupport::WholeGrabSource(area);
  XScreenSource source(area);
  FrameImage probe, frame, expected;
  source.GrabFrame(probe, false);
  ASSERT_GT(probe.header().biHeight, 0);
  EXPECT_EQ(SegmentsMapped(), before + 1) << "the reader's own, after a bottom-up grab";
  source.AcceptTopDownFrames(true);
  source.GrabFrame(frame, false);
  ASSERT_NE(frame.segment, nullptr);
  EXPECT_EQ(SegmentsMapped(), before + 1) << "the frame's own only";
  // A narrow change is read through a small segment of the reader's again.
  Fill(desktop->root(), 70, 60, 20, 10, 0x102030);
  FrameImage next;
  swap(next, frame);
  ASSERT_EQ(source.GrabChangedFrame(next, false), GrabResult::kFilled);
  whole->GrabFrame(expected, false);
  EXPECT_TRUE(SameColours(next, expected));
}

// A frame prepared after a top-down grab holds a segment of the hole's size
// already, and the next grab reads the whole picture into that very segment.
// Before top-down frames are taken, nothing is prepared.
TEST_F(XScreenSourceTest, APreparedFrameIsReadIntoTheSegmentMadeForIt) {
  Fill(desktop->root(), 40, 30, 400, 300, 0x604020);
  RootArea area(desktop->root(), QRect(60, 50, 320, 240));
  const auto whole = testsupport::WholeGrabSource(area);
  XScreenSource source(area);
  FrameImage first, prepared, expected;
  source.GrabFrame(first, false);
  source.PrepareFrame(prepared);
  EXPECT_EQ(prepared.segment, nullptr) << "bottom-up frames need no segment";
  source.AcceptTopDownFrames(true);
  source.GrabFrame(first, false);
  source.PrepareFrame(prepared);
  ASSERT_NE(prepared.segment, nullptr);
  EXPECT_GE(prepared.capacity, 320u * 240u * 4u);
  const uint8_t* const made = prepared.pixels;
  Fill(desktop->root(), 200, 150, 100, 80, 0x20a040);
  ASSERT_EQ(source.GrabChangedFrame(prepared, false), GrabResult::kFilled);
  EXPECT_EQ(prepared.pixels, made);
  whole->GrabFrame(expected, false);
  EXPECT_TRUE(SameColours(prepared, expected));
}

}  // namespace
}  // namespace glimmerbox
