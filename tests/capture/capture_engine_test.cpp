// The capture window, the grabber and the capture session on a private X
// server, checked by asking the server and by reading what was recorded.
//   test_capture_engine [--depth=16|--depth=8] [--wm]
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "app/capture_window.h"
#include "capture/capture_session.h"
#include "capture/x_screen_source.h"
#include "platform/screen/screen_reader.h"
#include "platform/ui/system_metrics.h"
#include "resources/strings.h"
#include "still/bmp_writer.h"
#include "support/avi_index.h"
#include "support/desktop_main.h"
#include "support/external_tool.h"
#include "support/painted_screen.h"
#include "support/recorded_notices.h"

namespace glimmerbox {
namespace {

using platform::ui::SystemMetrics;
using testsupport::TempDir;

using testsupport::TheDesktop;

using testsupport::ProcessUntil;

void ProcessFor(int ms) {
  QElapsedTimer waited;
  waited.start();
  ProcessUntil([&] { return waited.elapsed() >= ms; }, ms + 1000);
}

// A window of the hole's size that shows the time at which it was last
// painted, in units of 10 microseconds since it was made (24 bits: 167
// seconds; a tick takes longer than one unit), as its colour. Stamp paints the time now and returns
// once the server has drawn it. Its own X connection: the stamps come from whichever thread grabs.
class TimeWindow {
 public:
  TimeWindow(int x, int y)
      : connection(xcb_connect(TheDesktop().display().c_str(), nullptr), &xcb_disconnect),
        window(connection.get(), testsupport::Rect{x, y, 320, 240}),
        start(std::chrono::steady_clock::now()) {}
  uint32_t Now() const {
    const auto since = std::chrono::steady_clock::now() - start;
    return static_cast<uint32_t>(
               std::chrono::duration_cast<std::chrono::microseconds>(since).count() / 10) &
           0xFFFFFF;
  }
  void Stamp() { window.Show(Now()); }

 private:
  // Declared first, so that the connection outlives the window drawn through it.
  std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection;
  testsupport::CounterWindow window;
  std::chrono::steady_clock::time_point start;
};

// The screen read as the engine reads it, with the time window under the hole
// painted afresh just before every grab: each frame is a new picture that
// tells when it was grabbed, however late a loaded machine runs the ticks.
class StampedScreen final : public XScreenSource {
 public:
  StampedScreen(CaptureArea& area, TimeWindow& clock) : XScreenSource(area), clock(clock) {}
  bool GrabFrame(FrameImage& frame, bool drawPointer) override {
    clock.Stamp();
    return XScreenSource::GrabFrame(frame, drawPointer);
  }
  GrabResult GrabChangedFrame(FrameImage& frame, bool drawPointer) override {
    clock.Stamp();
    return XScreenSource::GrabChangedFrame(frame, drawPointer);
  }

 private:
  TimeWindow& clock;
};

class CaptureEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TheDesktop().ok());
    reader.Open(TheDesktop().display().c_str());
  }

  // Starts the engine with its capture window's hole at (x, y), 320 x 240,
  // as the X server sees it; with `clock`, every grab stamps the time first.
  CaptureSession& StartSession(int x, int y, TimeWindow* clock = nullptr) {
    session.reset();
    captureWindow = std::make_unique<CaptureWindow>();
    captureWindow->show();
    if (clock != nullptr) {
      screen = std::make_unique<StampedScreen>(*captureWindow, *clock);
    } else {
      screen = std::make_unique<XScreenSource>(*captureWindow);
    }
    session = std::make_unique<CaptureSession>(notices, noChooser, *captureWindow, *screen);
    CaptureWindow& window = *captureWindow;
    const QPoint place(x - SystemMetrics::kFrameX,
                       y - SystemMetrics::kFrameY - SystemMetrics::kSmallCaption);
    // A window manager may place the new window after our move; the toolkit then
    // believes it is where we asked and skips a repeated move, so nudge it.
    QElapsedTimer sinceMove;
    sinceMove.start();
    window.move(place);
    EXPECT_TRUE(ProcessUntil([&] {
      int hx = 0, hy = 0;
      if (HoleOnServer(&hx, &hy) && hx == x && hy == y) return true;
      if (sinceMove.elapsed() > 300) {
        window.move(place + QPoint(1, 0));
        window.move(place);
        sinceMove.restart();
      }
      return false;
    })) << "the capture window did not reach its place";
    return *session;
  }

  bool HoleOnServer(int* x, int* y) {
    if (!reader.WindowOrigin(captureWindow->NativeWindowId(), x, y)) return false;
    *x += SystemMetrics::kFrameX;
    *y += SystemMetrics::kFrameY + SystemMetrics::kSmallCaption;
    return true;
  }

  // Compares a frame with the root picture at the hole's place on the server.
  void ExpectFrameShowsScreenAt(const FrameImage& frame, int left, int top) {
    const auto& h = frame.header();
    const uint32_t stride = platform::DibStride(h.biWidth, h.biBitCount);
    int wrong = 0;
    for (int y = 0; y < h.biHeight; ++y) {
      for (int x = 0; x < h.biWidth; ++x) {
        const uint32_t got =
            testsupport::FramePixel(frame.pixels, stride, h.biHeight, h.biBitCount, x, y);
        const uint32_t want =
            testsupport::ExpectedFramePixel(TheDesktop().depth(), left + x, top + y);
        if (got != want && wrong++ < 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << got << " not "
                        << want;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }

  platform::screen::ScreenReader reader;
  testsupport::RecordedNotices notices;
  NoCompressorChooser noChooser;
  std::unique_ptr<CaptureWindow> captureWindow;  // outlives the session that records it
  std::unique_ptr<XScreenSource> screen;
  std::unique_ptr<CaptureSession> session;
  TempDir dir;
};

TEST_F(CaptureEngineTest, NewWindowMarks320x240AndGrowsOneRowWithMoveBy) {
  CaptureSession& s = StartSession(100, 80);
  CaptureWindow& window = *captureWindow;
  EXPECT_EQ(window.StatusText(), "320x240");
  ASSERT_TRUE(s.RequestStill((dir / "a.bmp").string(), ImageType::kBmp, true, 0, false));
  ASSERT_TRUE(s.MoveCaptureWindow(0, 0, 0, 1));
  ASSERT_TRUE(ProcessUntil([&] { return window.holeHeight() == 241; }));
  EXPECT_EQ(window.StatusText(), "320x241");
  ASSERT_TRUE(s.RequestStill((dir / "b.bmp").string(), ImageType::kBmp, true, 0, false));
  // The stills carry the frames' headers: 320 x 240, then 320 x 241.
  for (auto [name, height] : {std::pair{"a.bmp", 240}, std::pair{"b.bmp", 241}}) {
    const auto bytes = testsupport::ReadFileBytes(dir / name);
    ASSERT_GE(bytes.size(), 54u);
    platform::BitmapInfoHeader h;
    std::memcpy(&h, bytes.data() + 14, sizeof h);
    EXPECT_EQ(h.biWidth, 320);
    EXPECT_EQ(h.biHeight, height);
  }
}

TEST_F(CaptureEngineTest, ShapeIsOuterLessHoleAndTheHoleLetsPointerThrough) {
  StartSession(150, 120);
  CaptureWindow& window = *captureWindow;
  const QRect hole = window.HoleRect();
  const xcb_window_t id = window.NativeWindowId();
  EXPECT_TRUE(TheDesktop().ShapeContains(id, 2, 2));                 // frame
  EXPECT_TRUE(TheDesktop().ShapeContains(id, hole.left() + 5, 10));  // caption
  EXPECT_FALSE(TheDesktop().ShapeContains(id, hole.center().x(), hole.center().y()));
  EXPECT_FALSE(TheDesktop().ShapeContains(id, hole.left(), hole.top()));
  EXPECT_TRUE(TheDesktop().ShapeContains(id, hole.left(), hole.bottom() + 2));  // status bar

  // The pointer over the hole is over whatever lies beneath, not over us.
  ASSERT_TRUE(TheDesktop().WarpPointer(150 + 160, 120 + 120));
  const xcb_window_t underHole = TheDesktop().WindowUnderPointer();
  ASSERT_TRUE(TheDesktop().WarpPointer(150 + 10, 120 - 8));
  const xcb_window_t underCaption = TheDesktop().WindowUnderPointer();
  EXPECT_NE(underCaption, 0u);
  EXPECT_NE(underHole, underCaption);
}

TEST_F(CaptureEngineTest, FramesShowThePictureUnderTheHoleAndBlackOffScreen) {
  // Inside the screen, then hanging over its right and bottom edges.
  for (auto [x, y] : {std::pair{40, 30}, std::pair{500, 400}}) {
    SCOPED_TRACE(testing::Message() << "hole at " << x << "," << y);
    CaptureSession& s = StartSession(x, y);
    ASSERT_TRUE(s.RequestStill((dir / "still.bmp").string(), ImageType::kBmp, true, 0, false));
    const auto bytes = testsupport::ReadFileBytes(dir / "still.bmp");
    ASSERT_GT(bytes.size(), 54u);
    FrameImage frame;
    std::memcpy(&frame.info.bmiHeader, bytes.data() + 14, 40);
    frame.pixels = static_cast<uint8_t*>(std::malloc(bytes.size() - 54));
    std::memcpy(frame.pixels, bytes.data() + 54, bytes.size() - 54);
    EXPECT_EQ(frame.header().biBitCount, TheDesktop().depth() == 16 ? 16 : 32);
    ExpectFrameShowsScreenAt(frame, x, y);
  }
}

TEST_F(CaptureEngineTest, ArrowIsDrawnAtThePointerOnlyWhenItIsInsideTheHole) {
  CaptureSession& s = StartSession(60, 50);
  auto grab = [&](bool pointer, const char* name) {
    EXPECT_TRUE(s.RequestStill((dir / name).string(), ImageType::kBmp, true, 0, pointer));
    return testsupport::ReadFileBytes(dir / name);
  };
  ASSERT_TRUE(TheDesktop().WarpPointer(60 + 100, 50 + 70));
  const auto plain = grab(false, "plain.bmp");
  const auto withArrow = grab(true, "arrow.bmp");
  ASSERT_EQ(plain.size(), withArrow.size());
  // Every changed pixel lies just right of and below the pointer.
  const int bpp = TheDesktop().depth() == 16 ? 2 : 4;
  const uint32_t stride = platform::DibStride(320, static_cast<uint16_t>(bpp * 8));
  int changed = 0;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      const size_t at = 54 + static_cast<size_t>(239 - y) * stride + static_cast<size_t>(x) * bpp;
      if (std::memcmp(&plain[at], &withArrow[at], bpp) == 0) continue;
      ++changed;
      EXPECT_TRUE(x >= 100 && x < 100 + 24 && y >= 70 && y < 70 + 32) << x << "," << y;
    }
  }
  EXPECT_GT(changed, 30);
  // Outside the hole: no arrow.
  ASSERT_TRUE(TheDesktop().WarpPointer(10, 10));
  EXPECT_TRUE(grab(true, "outside.bmp") == grab(false, "plain2.bmp"));
}

TEST_F(CaptureEngineTest, LockedFrameIsNotResizedByItsBorder) {
  if (TheDesktop().managed()) GTEST_SKIP() << "a window manager sizes with the real pointer";
  CaptureSession& s = StartSession(100, 100);
  CaptureWindow& window = *captureWindow;
  auto dragRightEdge = [&](int dx) {
    const QPoint edge(window.width() - 2, window.height() / 2);
    QTest::mousePress(&window, Qt::LeftButton, {}, edge);
    QMouseEvent move(QEvent::MouseMove, QPointF(edge + QPoint(dx, 0)),
                     QPointF(window.mapToGlobal(edge + QPoint(dx, 0))), Qt::LeftButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(&window, &move);
    QTest::mouseRelease(&window, Qt::LeftButton, {}, edge + QPoint(dx, 0));
    ProcessFor(100);
  };
  ASSERT_TRUE(
      s.StartRecording(MovieRequest{(dir / "locked.avi").string(), 10, false, std::nullopt, {}}));
  dragRightEdge(30);
  EXPECT_EQ(window.holeWidth(), 320);
  s.StopRecording();
  dragRightEdge(30);
  EXPECT_EQ(window.holeWidth(), 350);
}

// However the window's size changes while a movie records (on a scaled desktop
// the server's size divided by the scale can round to one unit less after the
// lock), the frames keep the movie's size and every one of them decodes.
TEST_F(CaptureEngineTest, LockedHoleKeepsTheMoviesSizeWhenTheWindowIsResizedAnyway) {
  CaptureSession& s = StartSession(100, 100);
  CaptureWindow& window = *captureWindow;
  const auto movie = dir / "resized.avi";
  const QSize before = window.DeviceHoleRect().size();
  ASSERT_TRUE(s.StartRecording(MovieRequest{movie.string(), 10, false, std::nullopt, {}}));
  ProcessFor(300);
  // What a window manager or the scale's rounding may do despite the lock.
  window.setMinimumSize(0, 0);
  window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  window.resize(window.width() - 1, window.height() - 2);
  ProcessFor(500);
  EXPECT_EQ(window.DeviceHoleRect().size(), before);
  s.StopRecording();
  const auto index = testsupport::ReadVideoIndex(movie);
  ASSERT_TRUE(index.readable);
  ASSERT_GT(index.streamLength, 5u);
  EXPECT_EQ(testsupport::ProbeStream(movie, 0, "width"), std::to_string(before.width()));
  EXPECT_EQ(testsupport::ProbeStream(movie, 0, "height"), std::to_string(before.height()));
  EXPECT_EQ(testsupport::DecodeVideo(movie, "bgr24").size(),
            static_cast<size_t>(before.width()) * before.height() * 3 * index.streamLength)
      << "a frame of another size cannot be decoded";
}

// Reads the counter colour of the top-left pixel of every frame of a movie.
std::vector<uint32_t> CountersOf(const std::filesystem::path& movie) {
  const auto decoded = testsupport::DecodeVideo(movie, "bgr24");
  std::vector<uint32_t> counters;
  const size_t frameBytes = 320u * 240 * 3;
  for (size_t at = 0; at + frameBytes <= decoded.size(); at += frameBytes) {
    counters.push_back(decoded[at] | decoded[at + 1] << 8 | decoded[at + 2] << 16);
  }
  return counters;
}

// Paints a new number under the hole every 2 ms on a thread of its own.
class CounterPainter {
 public:
  explicit CounterPainter(int x, int y)
      : connection(xcb_connect(TheDesktop().display().c_str(), nullptr), &xcb_disconnect),
        window(connection.get(), testsupport::Rect{x, y, 320, 240}),
        thread([this] {
          while (!stop) {
            window.Show(++value);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }) {}
  ~CounterPainter() {
    stop = true;
    thread.join();
  }
  uint32_t value_now() const { return value; }

 private:
  // Declared first, so that the connection outlives the window drawn through it.
  std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection;
  testsupport::CounterWindow window;
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> value{0};
  std::thread thread;
};

TEST_F(CaptureEngineTest, MovieFramesFollowInOrderAndPauseLeavesNoGap) {
  if (TheDesktop().depth() != 24) GTEST_SKIP() << "time colours are read at depth 24";
  TimeWindow clock(200, 150);  // mapped before the capture window, so beneath it
  CaptureSession& s = StartSession(200, 150, &clock);
  const auto movie = dir / "order.avi";
  constexpr uint32_t kInterval = 5000;  // 20 frames a second, in the window's units
  // Ten ticks of the timer in each run, however long a loaded machine takes.
  constexpr int32_t kTicks = 10;
  constexpr int kLimitMs = 30000;
  const uint32_t started = clock.Now();
  ASSERT_TRUE(s.StartRecording(MovieRequest{movie.string(), 20, false, std::nullopt, {}}));
  // Frame 0 is written at the press, before the call returns.
  EXPECT_EQ(s.FramesWritten(), 1);
  ASSERT_TRUE(ProcessUntil([&] { return s.FramesWritten() >= 1 + kTicks; }, kLimitMs));
  s.PauseRecording();
  const uint32_t paused = clock.Now();
  const int32_t atPause = s.FramesWritten();
  ProcessFor(400);
  EXPECT_EQ(s.FramesWritten(), atPause) << "no frame while paused";
  const uint32_t resumed = clock.Now();
  s.ResumeRecording();
  EXPECT_EQ(s.FramesWritten(), atPause + 1) << "resume writes one frame at once";
  ASSERT_TRUE(ProcessUntil([&] { return s.FramesWritten() >= atPause + 1 + kTicks; }, kLimitMs));
  s.StopRecording();
  const uint32_t stopped = clock.Now();

  // Each frame's colour is the time of its grab.
  const std::vector<uint32_t> grabbed = CountersOf(movie);
  ASSERT_GE(grabbed.size(), static_cast<size_t>(atPause + 1 + kTicks));
  EXPECT_GE(grabbed.front(), started);
  EXPECT_LE(grabbed.back(), stopped);
  // Every frame is a later picture than the one before it.
  for (size_t i = 1; i < grabbed.size(); ++i) {
    EXPECT_GT(grabbed[i], grabbed[i - 1]) << "frame " << i;
  }
  // The pause falls right after the frame it followed: the frames before were
  // grabbed before it, the next one at the resume.
  EXPECT_LE(grabbed[static_cast<size_t>(atPause) - 1], paused);
  EXPECT_GE(grabbed[static_cast<size_t>(atPause)], resumed);
  // The timer never runs ahead of the rate: a run holds its first frame and at
  // most one for each interval that passed.
  EXPECT_LE(atPause, static_cast<int32_t>(1 + (paused - started) / kInterval));
  EXPECT_LE(grabbed.size() - static_cast<size_t>(atPause), 1 + (stopped - resumed) / kInterval);
}

TEST_F(CaptureEngineTest, StillWhileRecordingIsTheMoviesFrameAndTheLaterRequestWins) {
  if (TheDesktop().depth() != 24) GTEST_SKIP() << "counter colours are read at depth 24";
  CounterPainter painter(300, 200);
  CaptureSession& s = StartSession(300, 200);
  const auto movie = dir / "stills.avi";
  // One frame a second leaves a whole second between ticks for the two requests.
  ASSERT_TRUE(s.StartRecording(MovieRequest{movie.string(), 1, false, std::nullopt, {}}));
  ASSERT_TRUE(s.RequestStill((dir / "first.bmp").string(), ImageType::kBmp, false, 0, false));
  ASSERT_TRUE(s.RequestStill((dir / "second.bmp").string(), ImageType::kBmp, false, 0, false));
  ASSERT_TRUE(ProcessUntil([&] { return std::filesystem::exists(dir / "second.bmp"); }, 3000));
  ProcessFor(200);
  s.StopRecording();
  EXPECT_FALSE(std::filesystem::exists(dir / "first.bmp"));

  const auto still = testsupport::ReadFileBytes(dir / "second.bmp");
  ASSERT_GT(still.size(), 54u);
  const uint32_t stillCounter =
      still[54 + 239 * 320 * 4] | still[55 + 239 * 320 * 4] << 8 | still[56 + 239 * 320 * 4] << 16;
  const std::vector<uint32_t> counters = CountersOf(movie);
  ASSERT_GE(counters.size(), 2u);
  EXPECT_EQ(counters[1], stillCounter) << "the still is the movie's second frame";
}

TEST_F(CaptureEngineTest, FailedStartUnlocksTheSizeAndLeavesNoTicks) {
  CaptureSession& s = StartSession(50, 60);
  struct Case {
    std::string file;
    unsigned fps;
    bool message;
  };
  const Case cases[] = {
      {(dir / "missing" / "x.avi").string(), 20, true},
      {(dir / "zero.avi").string(), 0, false},
      {(dir / "toofast.avi").string(), 61, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    notices.Clear();
    EXPECT_FALSE(s.StartRecording(MovieRequest{c.file, c.fps, false, std::nullopt, {}}));
    EXPECT_EQ(notices.texts.size(), c.message ? 1u : 0u);
    EXPECT_FALSE(captureWindow->SizeLocked());
    EXPECT_FALSE(std::filesystem::exists(c.file));
    ProcessFor(150);
    EXPECT_EQ(s.FramesWritten(), 0);
  }
}

TEST_F(CaptureEngineTest, StartOnAScreenWithoutAFrameFormatOpensNothing) {
  if (TheDesktop().depth() >= 16) GTEST_SKIP() << "this screen has a frame format";
  CaptureSession& s = StartSession(50, 60);
  for (const bool sound : {false, true}) {
    SCOPED_TRACE(sound ? "with sound" : "without sound");
    const std::string file = (dir / (sound ? "sound.avi" : "picture.avi")).string();
    notices.Clear();
    EXPECT_FALSE(s.StartRecording(
        MovieRequest{file,
                     20,
                     false,
                     sound ? std::optional<SoundFormat>(SoundFormat{2, 16000, SampleType::kPcm16})
                           : std::nullopt,
                     {}}));
    EXPECT_EQ(notices.texts, std::vector<std::string>{NoFrameFormatMessage()});
    EXPECT_FALSE(s.MovieOpen());
    EXPECT_FALSE(captureWindow->SizeLocked());
    EXPECT_FALSE(std::filesystem::exists(file));
    ProcessFor(150);
    EXPECT_EQ(s.FramesWritten(), 0);
  }
}

TEST_F(CaptureEngineTest, MovieWithSoundCarriesTheToneForTheRecordedTime) {
  CaptureSession& s = StartSession(20, 40);
  const auto movie = dir / "sound.avi";
  // A loaded machine stretches the wait: the sound must last as long as the
  // recording really did, measured around the start and the stop, less the
  // sound server's start-up and the 40 ms block in progress that the stop drops.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point beforeStart = Clock::now();
  ASSERT_TRUE(s.StartRecording(
      MovieRequest{movie.string(), 25, true, SoundFormat{2, 16000, SampleType::kPcm16}, {}}));
  const Clock::time_point afterStart = Clock::now();
  ProcessFor(1500);
  const Clock::time_point beforeStop = Clock::now();
  s.StopRecording();
  const Clock::time_point afterStop = Clock::now();
  const auto secondsOf = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  EXPECT_THAT(notices.texts, ::testing::IsEmpty());
  EXPECT_EQ(testsupport::ProbeStream(movie, 1, "codec_name"), "pcm_s16le");
  const auto pcm = testsupport::RunTool({"ffmpeg", "-v", "error", "-nostdin", "-i", movie.string(),
                                         "-map", "0:a:0", "-f", "s16le", "-"});
  ASSERT_EQ(pcm.exitCode, 0) << pcm.err;
  const double seconds = static_cast<double>(pcm.out.size()) / (2 * 2 * 16000);
  EXPECT_GE(seconds, secondsOf(beforeStop - afterStart) - 0.15);
  EXPECT_LE(seconds, secondsOf(afterStop - beforeStart) + 0.1);
}

}  // namespace
}  // namespace glimmerbox

// The screen the tests record: painted, at the depth asked for, optionally
// under openbox.
testsupport::DesktopOptions testsupport::DesktopOfThisProgram(int argc, char** argv) {
  DesktopOptions options;
  options.painted = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--depth=16") == 0) options.depth = 16;
    if (std::strcmp(argv[i], "--depth=8") == 0) options.depth = 8;
    if (std::strcmp(argv[i], "--wm") == 0) options.windowManager = true;
  }
  return options;
}
