// A recording that reads only what changed, and repeats the previous frame
// when nothing did, holds the same pictures as one that reads the whole hole
// every tick: the same scripted desktop is recorded both ways, with the
// pointer drawn and not, and every decoded frame is compared with the picture
// the screen showed at that step.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "capture/capture_session.h"
#include "capture/x_screen_source.h"
#include "support/avi_index.h"
#include "support/external_tool.h"
#include "support/painted_desktop_test.h"
#include "support/recorded_notices.h"

namespace glimmerbox {
namespace {

constexpr int kHoleWidth = 320;
constexpr int kHoleHeight = 240;
constexpr size_t kPictureBytes = size_t{kHoleWidth} * kHoleHeight * 4;
using Picture = std::vector<uint8_t>;  // top row first, blue, green, red, unused

using testsupport::RootArea;

// The frame's bottom-up rows turned top row first, the unused byte cleared,
// as ffmpeg gives decoded "bgr0" pictures.
Picture TopDown(const FrameImage& frame) {
  Picture picture(kPictureBytes);
  const size_t row = size_t{kHoleWidth} * 4;
  for (int y = 0; y < kHoleHeight; ++y) {
    std::memcpy(picture.data() + y * row, frame.pixels + (kHoleHeight - 1 - y) * row, row);
  }
  for (size_t at = 3; at < picture.size(); at += 4) picture[at] = 0;
  return picture;
}

// What Psnr gives for two equal pictures.
constexpr double kEqual = 1e9;

double Psnr(const Picture& a, const Picture& b) {
  double squares = 0;
  size_t count = 0;
  for (size_t at = 0; at < a.size(); ++at) {
    if (at % 4 == 3) continue;
    const double d = static_cast<double>(a[at]) - static_cast<double>(b[at]);
    squares += d * d;
    ++count;
  }
  if (squares == 0) return kEqual;
  return 10 * std::log10(255.0 * 255.0 * count / squares);
}

class ChangesOnlyRecordingTest : public testsupport::PaintedDesktopTest {
 protected:
  struct Recorded {
    std::vector<Picture> steps;   // what the screen showed after each step
    std::vector<Picture> frames;  // the movie's frames, one a tick
    uint64_t repeats = 0;
  };

  // Records the scripted desktop at 30 frames a second, holding each step for
  // a few ticks, and decodes the movie.
  // `plain`: the hole starts one colour rather than the painted picture,
  // whose every pixel differs from its neighbours, for a lossy codec.
  static Recorded Record(const char* codec, bool wholeGrabs, bool drawPointer, bool plain) {
    Recorded recorded;
    xcb_connection_t* c = desktop->connection();
    xcb_clear_area(c, 0, desktop->root(), 0, 0, 0, 0);  // the painted picture again
    desktop->WarpPointer(10, 10);
    const QRect hole(100, 80, kHoleWidth, kHoleHeight);
    // What the steps draw on: the root window's picture, or a window of one
    // colour over the hole.
    std::unique_ptr<testsupport::ColourWindow> plainCanvas;
    if (plain) {
      plainCanvas = std::make_unique<testsupport::ColourWindow>(
          *desktop, testsupport::Rect{hole.x(), hole.y(), hole.width(), hole.height()}, 0x507090);
      desktop->Sync();
    }
    const xcb_window_t canvas = plain ? plainCanvas->id() : desktop->root();
    const int canvasLeft = plain ? hole.x() : 0;
    const int canvasTop = plain ? hole.y() : 0;
    const auto draw = [&](int x, int y, int width, int height, uint32_t colour) {
      Fill(canvas, x - canvasLeft, y - canvasTop, width, height, colour);
    };
    RootArea area(desktop->root(), hole);
    const auto reference = testsupport::WholeGrabSource(area);
    const auto screen =
        wholeGrabs ? testsupport::WholeGrabSource(area) : std::make_unique<XScreenSource>(area);

    std::unique_ptr<testsupport::ColourWindow> window;
    const std::vector<std::function<void()>> steps = {
        [] {},
        [&] { draw(hole.x() + 20, hole.y() + 30, 60, 13, 0xd0d0d0); },
        [&] { draw(hole.x() + 20, hole.y() + 43, 90, 13, 0xa0a0a0); },
        [&] { desktop->WarpPointer(hole.x() + 150, hole.y() + 100); },
        [&] {
          window = std::make_unique<testsupport::ColourWindow>(
              *desktop, testsupport::Rect{hole.x() + 200, hole.y() + 150, 80, 60},
              [](int x, int y) {
                return static_cast<uint32_t>((x * 3) << 16 | (y * 4) << 8 | 0x40);
              });
          desktop->Sync();
        },
        [&] { desktop->WarpPointer(hole.x() + 40, hole.y() + 35); },
        [&] {
          const uint32_t place[] = {static_cast<uint32_t>(hole.x() + 60),
                                    static_cast<uint32_t>(hole.y() + 120)};
          xcb_configure_window(c, window->id(), XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
          desktop->Sync();
        },
        [&] { draw(hole.x() + 250, hole.y() + 10, 30, 200, 0x203080); },
        [&] { desktop->WarpPointer(hole.x() - 50, hole.y() + 35); },
        [] {},
    };

    testsupport::RecordedNotices notices;
    NoCompressorChooser noChooser;
    CaptureSession session(notices, noChooser, area, *screen);
    session.SetCompressor(platform::FourCC::FromText(codec));
    testsupport::TempDir dir;
    const auto movie = dir / "steps.avi";
    EXPECT_TRUE(
        session.StartRecording(MovieRequest{movie.string(), 30, drawPointer, std::nullopt, {}}));
    for (const auto& step : steps) {
      step();
      FrameImage shown;
      reference->GrabFrame(shown, drawPointer);
      recorded.steps.push_back(TopDown(shown));
      const uint64_t before = session.FramesGrabbed();
      EXPECT_TRUE(testsupport::WaitUntil([&] { return session.FramesGrabbed() >= before + 4; }));
    }
    session.StopRecording();
    // Counted once stopped, and from the closed movie: a tick may still land
    // between the last step and the stop.
    recorded.repeats = session.FramesRepeated();
    const testsupport::VideoIndex index = testsupport::ReadVideoIndex(movie);
    EXPECT_TRUE(index.readable);
    const auto written = static_cast<int32_t>(index.streamLength);
    EXPECT_TRUE(notices.texts.empty());

    // Frames the movie leaves out (empty chunks) repeat the one before: the
    // decoder's own frame times say where each frame belongs.
    const auto decoded = testsupport::RunTool(
        {"ffmpeg", "-v", "error", "-nostdin", "-i", movie.string(), "-map", "0:v:0", "-fps_mode",
         "passthrough", "-f", "rawvideo", "-pix_fmt", "bgr0", "-"});
    const auto times =
        testsupport::RunTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                              "frame=best_effort_timestamp", "-of", "csv=p=0", movie.string()});
    EXPECT_EQ(decoded.exitCode, 0) << decoded.err;
    std::istringstream ptsList(times.out);
    size_t at = 0;
    for (std::string line;
         std::getline(ptsList, line) && at + kPictureBytes <= decoded.out.size();) {
      if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
      const long pts = std::stol(line);
      if (recorded.frames.empty() && pts != 0) break;
      while (!recorded.frames.empty() && static_cast<long>(recorded.frames.size()) < pts) {
        recorded.frames.push_back(recorded.frames.back());
      }
      recorded.frames.emplace_back(
          decoded.out.begin() + static_cast<std::ptrdiff_t>(at),
          decoded.out.begin() + static_cast<std::ptrdiff_t>(at + kPictureBytes));
      at += kPictureBytes;
    }
    // The last frames may all be repeats, written as nothing.
    while (!recorded.frames.empty() && recorded.frames.size() < static_cast<size_t>(written)) {
      recorded.frames.push_back(recorded.frames.back());
    }
    EXPECT_EQ(recorded.frames.size(), static_cast<size_t>(written)) << "one frame a tick";
    return recorded;
  }
};

// Walks the frames in order: each shows the current step's picture or a later
// one (steps that change nothing visible share a picture), at `minPsnr` or
// better, and every step is shown.
void ExpectFramesFollowSteps(const std::vector<Picture>& frames, const std::vector<Picture>& steps,
                             double minPsnr, const std::string& what) {
  ASSERT_FALSE(frames.empty()) << what;
  // Steps that change nothing the movie shows (the pointer moved while not
  // drawn) share their picture with the step before.
  std::vector<Picture> shown;
  for (const Picture& picture : steps) {
    if (shown.empty() || picture != shown.back()) shown.push_back(picture);
  }
  size_t step = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    // A lossy codec shows each picture only nearly: a frame belongs to the
    // next step once it is closer to that one.
    while (step + 1 < shown.size() &&
           Psnr(frames[i], shown[step + 1]) > Psnr(frames[i], shown[step])) {
      ++step;
    }
    const double psnr = Psnr(frames[i], shown[step]);
    if (psnr < minPsnr) {
      ADD_FAILURE() << what << ": frame " << i << " is " << psnr << " dB from step " << step;
      return;
    }
  }
  EXPECT_EQ(step + 1, shown.size()) << what << ": the last steps are not in the movie";
}

TEST_F(ChangesOnlyRecordingTest, MoviesMatchTheScreenWithAndWithoutTheShortcut) {
  struct Case {
    const char* codec;
    bool drawPointer;
    double minPsnr;
    bool plain;
  };
  const Case cases[] = {
      {"DIB ", true, kEqual, false}, {"DIB ", false, kEqual, false}, {"H264", true, 30, true}};
  for (const Case& c : cases) {
    for (const bool wholeGrabs : {false, true}) {
      const std::string what = std::string(c.codec) + (c.drawPointer ? ", pointer" : "") +
                               (wholeGrabs ? ", whole grabs" : ", changes only");
      const Recorded recorded = Record(c.codec, wholeGrabs, c.drawPointer, c.plain);
      ExpectFramesFollowSteps(recorded.frames, recorded.steps, c.minPsnr, what);
      // Every format repeats a tick where nothing changed: the same bytes, or
      // an empty chunk where the compressor has put the frame before out.
      if (wholeGrabs) {
        EXPECT_EQ(recorded.repeats, 0u) << what;
      } else {
        EXPECT_GT(recorded.repeats, recorded.frames.size() / 2) << what << ": most ticks repeat";
      }
    }
  }
}

}  // namespace
}  // namespace glimmerbox
