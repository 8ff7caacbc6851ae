#include "platform/screen/screen_reader.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "platform/screen/arrow_pointer.h"
#include "support/painted_screen.h"
#include "support/test_desktop.h"

namespace platform::screen {
namespace {

using testsupport::ExpectedFramePixel;
using testsupport::FramePixel;
using testsupport::kScreenHeight;
using testsupport::kScreenWidth;
using testsupport::PaintedDesktop;
using Transfer = ScreenReader::Transfer;

constexpr uint8_t kPoison = 0xAB;

struct Rect {
  int x, y, width, height;
};

std::string Describe(const Rect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}

// A grabbed frame in a buffer pre-filled with a value a grab never writes, so
// that rows or padding left unwritten show up.
struct Frame {
  Frame(int width, int height, int bitsPerPixel)
      : width(width),
        height(height),
        bitsPerPixel(bitsPerPixel),
        stride(ScreenReader::MinimumStride(width, bitsPerPixel)),
        bytes(stride * height, kPoison) {}
  uint32_t At(int x, int y) const {
    return FramePixel(bytes.data(), stride, height, bitsPerPixel, x, y);
  }
  int width, height, bitsPerPixel;
  size_t stride;
  std::vector<uint8_t> bytes;
};

// Compares every pixel and padding byte; reports the first few differences.
void ExpectFrameShowsScreen(const Frame& frame, int depth, const Rect& r) {
  int mismatches = 0;
  for (int y = 0; y < r.height && mismatches < 5; ++y) {
    for (int x = 0; x < r.width && mismatches < 5; ++x) {
      const uint32_t want = ExpectedFramePixel(depth, r.x + x, r.y + y);
      if (frame.At(x, y) != want) {
        ADD_FAILURE() << "pixel " << x << "," << y << " of " << Describe(r) << ": got 0x"
                      << std::hex << frame.At(x, y) << " want 0x" << want;
        ++mismatches;
      }
    }
  }
  const size_t rowBytes = static_cast<size_t>(r.width) * frame.bitsPerPixel / 8;
  for (int row = 0; row < r.height; ++row) {
    for (size_t i = rowBytes; i < frame.stride; ++i) {
      ASSERT_EQ(frame.bytes[row * frame.stride + i], 0) << "padding of row " << row;
    }
  }
}

int FrameBitsFor(int depth) { return depth == 24 ? 32 : 16; }

// Depth, transfer path, rectangle.
using GrabCase = std::tuple<int, Transfer, Rect>;

class GrabbedPixels : public testing::TestWithParam<GrabCase> {};

TEST_P(GrabbedPixels, EqualThePaintedPictureAndAreBlackOffScreen) {
  const auto [depth, transfer, rect] = GetParam();
  testsupport::Desktop* server = PaintedDesktop(depth);
  ASSERT_NE(server, nullptr) << "Xvfb at depth " << depth;

  ScreenReader reader;
  ASSERT_TRUE(reader.Open(server->display().c_str(), transfer));
  ASSERT_EQ(reader.FrameBitsPerPixel(), FrameBitsFor(depth));
  EXPECT_EQ(reader.ScreenWidth(), kScreenWidth);
  EXPECT_EQ(reader.ScreenHeight(), kScreenHeight);

  Frame frame(rect.width, rect.height, reader.FrameBitsPerPixel());
  ASSERT_TRUE(
      reader.Grab(rect.x, rect.y, rect.width, rect.height, frame.bytes.data(), frame.stride));
  ExpectFrameShowsScreen(frame, depth, rect);
  // The local server shares memory with us; the forced path must not use it.
  EXPECT_EQ(reader.UsesSharedMemory(), transfer == Transfer::kSharedMemoryWhenPossible);
}

const Rect kRects[] = {
    {0, 0, kScreenWidth, kScreenHeight},  // the whole screen
    {10, 20, 33, 17},                     // odd width: padded rows at 16 bits
    {639, 479, 1, 1},                     // the last pixel
    {-5, -7, 40, 30},                     // beyond the top-left corner
    {620, 470, 51, 40},                   // beyond the bottom-right corner
    {-10, 100, 661, 3},                   // wider than the screen on both sides
    {700, 500, 20, 20},                   // wholly off-screen, right and below
    {-100, -100, 50, 50},                 // wholly off-screen, left and above
    {INT_MAX - 5, INT_MIN + 5, 3, 3},     // far away: no overflow
};

INSTANTIATE_TEST_SUITE_P(Rectangles, GrabbedPixels,
                         testing::Combine(testing::Values(24, 16, 15),
                                          testing::Values(Transfer::kSharedMemoryWhenPossible,
                                                          Transfer::kPlainRequestsOnly),
                                          testing::ValuesIn(kRects)),
                         [](const testing::TestParamInfo<GrabCase>& info) {
                           const Rect r = std::get<2>(info.param);
                           return "depth" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) == Transfer::kPlainRequestsOnly
                                       ? "_plain"
                                       : "_shm") +
                                  "_rect" + std::to_string(info.index % std::size(kRects)) +
                                  (r.x < 0 || r.y < 0 ? "_neg" : "");
                         });

// The shared block grows for a larger rectangle and is reused, not reread
// stale, for a smaller one after it.
TEST(ScreenReader, SharedBlockServesGrowingAndShrinkingRectangles) {
  testsupport::Desktop* server = PaintedDesktop(24);
  ASSERT_NE(server, nullptr);
  ScreenReader reader;
  ASSERT_TRUE(reader.Open(server->display().c_str()));
  const Rect sequence[] = {{5, 5, 8, 8}, {0, 0, 640, 480}, {300, 200, 17, 9}, {1, 2, 64, 400}};
  for (const Rect& r : sequence) {
    SCOPED_TRACE(Describe(r));
    Frame frame(r.width, r.height, 32);
    ASSERT_TRUE(reader.Grab(r.x, r.y, r.width, r.height, frame.bytes.data(), frame.stride));
    ExpectFrameShowsScreen(frame, 24, r);
  }
  EXPECT_TRUE(reader.UsesSharedMemory());
}

// A wider destination stride than needed: the extra bytes of each row are zero.
TEST(ScreenReader, WideStrideRowsArePaddedWithZeros) {
  testsupport::Desktop* server = PaintedDesktop(16);
  ASSERT_NE(server, nullptr);
  ScreenReader reader;
  ASSERT_TRUE(reader.Open(server->display().c_str()));
  const Rect r{3, 4, 10, 6};
  Frame frame(r.width, r.height, 16);
  frame.stride = 64;
  frame.bytes.assign(frame.stride * r.height, kPoison);
  ASSERT_TRUE(reader.Grab(r.x, r.y, r.width, r.height, frame.bytes.data(), frame.stride));
  ExpectFrameShowsScreen(frame, 16, r);
}

TEST(ScreenReader, RefusesBadArguments) {
  testsupport::Desktop* server = PaintedDesktop(24);
  ASSERT_NE(server, nullptr);
  ScreenReader reader;
  std::vector<uint8_t> buffer(4096, kPoison);
  EXPECT_FALSE(reader.Grab(0, 0, 4, 4, buffer.data(), 16)) << "not open";
  ASSERT_TRUE(reader.Open(server->display().c_str()));
  EXPECT_FALSE(reader.Grab(0, 0, 0, 4, buffer.data(), 16));
  EXPECT_FALSE(reader.Grab(0, 0, 4, -1, buffer.data(), 16));
  EXPECT_FALSE(reader.Grab(0, 0, 4, 4, nullptr, 16));
  EXPECT_FALSE(reader.Grab(0, 0, 4, 4, buffer.data(), 15)) << "stride shorter than a row";
  EXPECT_FALSE(ScreenReader().Open(":65000"));
}

TEST(ScreenReader, PaletteScreenIsReportedUnsupported) {
  testsupport::XvfbServer server(64, 48, 8);
  ASSERT_TRUE(server.ok());
  ScreenReader reader;
  ASSERT_TRUE(reader.Open(server.display().c_str()));
  EXPECT_EQ(reader.FrameBitsPerPixel(), 0);
  std::vector<uint8_t> buffer(64, kPoison);
  EXPECT_FALSE(reader.Grab(0, 0, 4, 4, buffer.data(), 16));
}

TEST(ScreenReader, MinimumStrideRoundsRowsUpToFourBytes) {
  struct Case {
    int width, bits;
    size_t stride;
  };
  for (const Case& c : {Case{321, 32, 1284}, Case{321, 24, 964}, Case{33, 16, 68}, Case{1, 16, 4},
                        Case{2, 16, 4}, Case{1920, 32, 7680}}) {
    EXPECT_EQ(ScreenReader::MinimumStride(c.width, c.bits), c.stride)
        << c.width << " at " << c.bits;
  }
}

TEST(ScreenReader, PointerPositionComesFromTheServer) {
  testsupport::Desktop* server = PaintedDesktop(24);
  ASSERT_NE(server, nullptr);
  ScreenReader reader;
  ASSERT_TRUE(reader.Open(server->display().c_str()));
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{123, 45}, std::pair{639, 479}}) {
    ASSERT_TRUE(server->WarpPointer(x, y));
    int px = -1, py = -1;
    ASSERT_TRUE(reader.QueryPointer(&px, &py));
    EXPECT_EQ(px, x);
    EXPECT_EQ(py, y);
  }
}

// Window origins as the server sees them, for a top-level window with a
// border and a child inside it.
TEST(ScreenReader, WindowOriginIsTheInsideCornerOnTheRoot) {
  // A server of its own: the windows would spoil the painted picture of the others.
  const testsupport::XvfbServer ownServer(320, 240, 24);
  ASSERT_TRUE(ownServer.ok());
  const testsupport::XvfbServer* server = &ownServer;
  xcb_connection_t* c = xcb_connect(server->display().c_str(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const uint32_t overrideRedirect[] = {1};
  const xcb_window_t top = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, top, screen->root, 37, 53, 100, 80, 5,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT,
                    overrideRedirect);
  const xcb_window_t child = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, child, top, 11, 7, 20, 20, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  xcb_map_window(c, top);
  xcb_map_window(c, child);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

  ScreenReader reader;
  ASSERT_TRUE(reader.Open(server->display().c_str()));
  int x = 0, y = 0;
  ASSERT_TRUE(reader.WindowOrigin(top, &x, &y));
  EXPECT_EQ(x, 37 + 5);
  EXPECT_EQ(y, 53 + 5);
  ASSERT_TRUE(reader.WindowOrigin(child, &x, &y));
  EXPECT_EQ(x, 37 + 5 + 11);
  EXPECT_EQ(y, 53 + 5 + 7);
  EXPECT_FALSE(reader.WindowOrigin(0x7ffffff0, &x, &y)) << "no such window";
  xcb_destroy_window(c, top);
  xcb_disconnect(c);
}

// The arrow drawn at the pointer the server reports: it lands with its hot spot
// on the pointer's pixel, and nothing changes when the pointer is outside.
class ArrowAtPointer : public testing::TestWithParam<std::tuple<int, std::pair<int, int>>> {};

TEST_P(ArrowAtPointer, AppearsAtThePointerInsideTheRectangleOnly) {
  const auto [depth, pointer] = GetParam();
  testsupport::Desktop* server = PaintedDesktop(depth);
  ASSERT_NE(server, nullptr);
  ScreenReader reader;
  ASSERT_TRUE(reader.Open(server->display().c_str()));
  ASSERT_TRUE(server->WarpPointer(pointer.first, pointer.second));

  const Rect r{100, 80, 200, 150};
  const int bits = reader.FrameBitsPerPixel();
  Frame plain(r.width, r.height, bits);
  ASSERT_TRUE(reader.Grab(r.x, r.y, r.width, r.height, plain.bytes.data(), plain.stride));
  Frame withArrow = plain;
  int px = 0, py = 0;
  ASSERT_TRUE(reader.QueryPointer(&px, &py));
  const int ax = px - r.x, ay = py - r.y;
  ASSERT_TRUE(DrawArrow(withArrow.bytes.data(), r.width, r.height, withArrow.stride, bits, ax, ay));

  const uint32_t black = bits == 32 ? 0xff000000u : 0;
  const uint32_t white = bits == 32 ? 0xffffffffu : 0x7fff;
  const bool inside = ax >= 0 && ay >= 0 && ax < r.width && ay < r.height;
  int changed = 0;
  for (int y = 0; y < r.height; ++y) {
    for (int x = 0; x < r.width; ++x) {
      const ArrowTexel t = inside ? ArrowTexelAt(x - ax, y - ay) : ArrowTexel{0, 0};
      const uint32_t got = withArrow.At(x, y);
      if (got != plain.At(x, y)) ++changed;
      if (t.alpha == 255) {
        ASSERT_EQ(got, t.level == 0 ? black : white) << x << "," << y;
      } else if (t.alpha == 0) {
        ASSERT_EQ(got, plain.At(x, y)) << x << "," << y;
      }
    }
  }
  if (inside) {
    EXPECT_EQ(withArrow.At(ax, ay), black) << "hot spot";
    EXPECT_GT(changed, 0);
  } else {
    EXPECT_EQ(changed, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    PointerPositions, ArrowAtPointer,
    testing::Combine(testing::Values(24, 16),
                     testing::Values(std::pair{150, 100},    // well inside
                                     std::pair{100, 80},     // the rectangle's top-left pixel
                                     std::pair{295, 225},    // arrow clipped at right and bottom
                                     std::pair{299, 229},    // the last pixel: only the hot spot
                                     std::pair{300, 100},    // just right of the rectangle
                                     std::pair{99, 79},      // just above and left
                                     std::pair{20, 300})));  // far outside

}  // namespace
}  // namespace platform::screen
