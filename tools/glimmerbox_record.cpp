// A developer tool for benchmarks and checks: records one movie of a given
// screen rectangle through the capture engine, as the program would.
//
//   glimmerbox-record --rect X,Y,W,H --fps N --codec FOURCC --seconds S --out FILE
//                     [--pointer] [--sound CHANNELS,RATE,TYPE] [--quality Q]
//                     [--keyframes K] [--datarate KBPS] [--progress]
//
// With --progress it prints grabbed=N (frames grabbed and handed to the movie
// so far) every 20 ms while recording, for tests that kill it on purpose.
// Its last line: frames=N late=N cpu_ms=N wall_ms=N

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/capture_window.h"
#include "app/message_box_notices.h"
#include "capture/capture_session.h"
#include "tools/tool_support.h"

namespace {

struct Options {
  int x = 0, y = 0, width = 320, height = 240;
  unsigned fps = 20;
  std::string codec = "DIB ";
  double seconds = 5;
  std::string out;
  bool pointer = false;
  bool sound = false;
  bool progress = false;
  int channels = 2, rate = 16000, sampleType = 1;
  int quality = -1, keyFrames = 0, dataRate = 0;
};

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    auto next = [&] { return value != nullptr ? (++i, true) : false; };
    if (arg == "--pointer") {
      o.pointer = true;
    } else if (arg == "--progress") {
      o.progress = true;
    } else if (arg == "--rect" && next()) {
      if (std::sscanf(value, "%d,%d,%d,%d", &o.x, &o.y, &o.width, &o.height) != 4) return false;
    } else if (arg == "--fps" && next()) {
      o.fps = static_cast<unsigned>(std::stoul(value));
    } else if (arg == "--codec" && next()) {
      o.codec = value;
      o.codec.resize(4, ' ');
    } else if (arg == "--seconds" && next()) {
      o.seconds = std::stod(value);
    } else if (arg == "--out" && next()) {
      o.out = value;
    } else if (arg == "--sound" && next()) {
      o.sound = true;
      if (std::sscanf(value, "%d,%d,%d", &o.channels, &o.rate, &o.sampleType) != 3) return false;
    } else if (arg == "--quality" && next()) {
      o.quality = std::stoi(value);
    } else if (arg == "--keyframes" && next()) {
      o.keyFrames = std::stoi(value);
    } else if (arg == "--datarate" && next()) {
      o.dataRate = std::stoi(value);
    } else {
      return false;
    }
  }
  return !o.out.empty() && o.width > 0 && o.height > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: glimmerbox-record --rect X,Y,W,H --fps N --codec FOURCC --seconds S "
                 "--out FILE [--pointer] [--sound CHANNELS,RATE,TYPE] [--quality Q] "
                 "[--keyframes K] [--datarate KBPS] [--progress]\n");
    return 2;
  }
  QApplication app(argc, argv);
  glimmerbox::MessageBoxNotices notices;
  glimmerbox::NoCompressorChooser noChooser;  // the codec comes from the command line
  glimmerbox::CaptureWindow window;
  window.show();
  glimmerbox::CaptureSession session(notices, noChooser, window);
  session.SetCompressor(platform::FourCC::FromText(o.codec.c_str()));
  session.SetCompressorOptions(o.keyFrames, o.dataRate, o.quality);
  if (!glimmerbox::PlaceHoleOver(session, window, QRect(o.x, o.y, o.width, o.height))) {
    std::fprintf(stderr, "the capture window could not be placed over the rectangle\n");
    return 1;
  }

  const long cpuBefore = glimmerbox::ProcessCpuMilliseconds();
  const auto wallBefore = std::chrono::steady_clock::now();
  if (!session.StartRecording(o.out, o.sound, o.fps, o.pointer, o.channels, o.rate, o.sampleType)) {
    return 1;
  }
  QElapsedTimer recording;
  recording.start();
  QElapsedTimer sinceProgress;
  sinceProgress.start();
  while (recording.elapsed() < static_cast<qint64>(o.seconds * 1000)) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(5);
    if (o.progress && sinceProgress.elapsed() >= 20) {
      std::printf("grabbed=%llu\n", static_cast<unsigned long long>(session.FramesGrabbed()));
      std::fflush(stdout);
      sinceProgress.restart();
    }
  }
  // Pausing first lets every grabbed frame reach the movie before counting.
  session.PauseRecording();
  const int32_t frames = session.FramesWritten();
  const uint64_t late = session.LateTicks();
  session.StopRecording();
  const long cpu = glimmerbox::ProcessCpuMilliseconds() - cpuBefore;
  const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - wallBefore)
                        .count();
  platform::FourCC code;
  session.TakeCompressor(code);
  std::printf("deepest_backlog=%zu\n", session.DeepestFrameBacklog());
  std::printf("frames=%d late=%llu cpu_ms=%ld wall_ms=%lld\n", frames,
              static_cast<unsigned long long>(late), cpu, static_cast<long long>(wall));
  return 0;
}
