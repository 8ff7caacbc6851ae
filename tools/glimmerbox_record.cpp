// A developer tool for benchmarks and checks: records one movie of a given
// screen rectangle through the capture engine, as the program would.
//
//   glimmerbox-record --rect X,Y,W,H --fps N --codec FOURCC --seconds S --out FILE
//                     [--pointer] [--sound CHANNELS,RATE,TYPE] [--quality Q]
//                     [--keyframes K] [--datarate KBPS] [--progress]
//                     [--screen x11|portal] [--restore-token-file FILE]
//                     [--sound-source NAME [--sound-source NAME]]
//
// --sound-source records the sound from that source of the sound server
// instead of ALSA's "default"; given twice, the second is mixed in.
// --screen chooses how the screen is read as the program does (GLIMMERBOX_SCREEN,
// then the session, when not given). The portal's restore token is read from
// and written back to --restore-token-file, so a second run is not asked again.
// A start that is refused is told on stderr and exits 1, leaving no movie. A
// screen that goes away while recording stops the movie (it stays whole): the
// tool then prints screen_lost=1 and ends as after its time.
//
// With --progress it prints grabbed=N (frames grabbed and handed to the movie
// so far) every 20 ms while recording, for tests that kill it on purpose.
// Its last line: frames=N late=N cpu_ms=N wall_ms=N

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/capture_window.h"
#include "app/screen_choice.h"
#include "app/start_options.h"
#include "capture/capture_session.h"
#include "platform/command_line/command_line.h"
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
  std::vector<std::string> soundSources;
  platform::codecs::CompressorOptions compressor;
  std::optional<glimmerbox::ScreenKind> screen;
  std::string tokenFile;
};

// The portal's restore token in a file of its own: one line, the token.
class FileTokenStore final : public glimmerbox::RestoreTokenStore {
 public:
  explicit FileTokenStore(std::string path) : path(std::move(path)) {}
  std::string Load() override {
    std::string token;
    if (path.empty()) return token;
    std::ifstream in(path);
    std::getline(in, token);
    return token;
  }
  void Save(const std::string& token) override {
    if (path.empty()) return;
    std::ofstream out(path, std::ios::trunc);
    out << token << '\n';
    if (!out.flush())
      std::fprintf(stderr, "the restore token could not be written to %s\n", path.c_str());
  }

 private:
  std::string path;
};

bool ParseOptions(int argc, char** argv, Options& o) {
  using platform::command_line::Option;
  using platform::command_line::ReadNumbers;
  const Option options[] = {
      Option::Switch({"--pointer"}, [&] { o.pointer = true; }),
      Option::Switch({"--progress"}, [&] { o.progress = true; }),
      Option::Valued({"--rect"},
                     [&](std::string_view v) {
                       int rect[4];
                       if (!ReadNumbers(v, rect)) return false;
                       o.x = rect[0], o.y = rect[1], o.width = rect[2], o.height = rect[3];
                       return true;
                     }),
      Option::Number({"--fps"}, o.fps),
      Option::FourCharacterCode({"--codec"}, o.codec),
      Option::Number({"--seconds"}, o.seconds),
      Option::Text({"--out"}, o.out),
      Option::Valued({"--sound"},
                     [&](std::string_view v) {
                       int format[3];
                       if (!ReadNumbers(v, format)) return false;
                       o.sound = true;
                       o.channels = format[0], o.rate = format[1], o.sampleType = format[2];
                       return true;
                     }),
      Option::Number({"--quality"}, o.compressor.quality),
      Option::Number({"--keyframes"}, o.compressor.keyFrameEvery),
      Option::Number({"--datarate"}, o.compressor.dataRateKBps),
      Option::Valued({"--screen"},
                     [&](std::string_view v) {
                       o.screen = glimmerbox::ParseScreenKind(v);
                       return o.screen.has_value();
                     }),
      Option::Text({"--restore-token-file"}, o.tokenFile),
      Option::Valued({"--sound-source"},
                     [&](std::string_view v) {
                       if (v.empty() || o.soundSources.size() == 2) return false;
                       o.soundSources.emplace_back(v);
                       return true;
                     }),
  };
  if (!platform::command_line::Parse(platform::command_line::ArgumentsOf(argc, argv), options)
           .understood) {
    return false;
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
                 "[--keyframes K] [--datarate KBPS] [--progress] [--screen x11|portal] "
                 "[--restore-token-file FILE] [--sound-source NAME [--sound-source NAME]]\n");
    return 2;
  }
  // The capture window must be an X window (XWayland on a Wayland desktop), as
  // in the program: Qt would otherwise take the Wayland compositor.
  if (glimmerbox::ChoosePlatform(std::getenv("QT_QPA_PLATFORM")).forceXcb) {
    qputenv("QT_QPA_PLATFORM", "xcb");
  }
  QApplication app(argc, argv);
  // Told on stderr: a tool run by scripts must not wait for a box to be closed.
  glimmerbox::PrintedNotices notices;
  glimmerbox::NoCompressorChooser noChooser;  // the codec comes from the command line
  glimmerbox::CaptureWindow window;
  window.show();
  FileTokenStore tokens(o.tokenFile);
  const auto screen =
      glimmerbox::MakeScreenSource(glimmerbox::ChooseScreen(o.screen), window, tokens);
  glimmerbox::CaptureSession session(notices, noChooser, window, *screen);
  // A movie the engine had to stop (a failed write, the screen gone) ends the run.
  std::atomic<bool> movieStopped{false};
  session.SetFaultHandler([&](const glimmerbox::RecordingFault& fault) {
    std::fprintf(stderr, "Glimmerbox: %s\n", fault.message.c_str());
    if (fault.kind == glimmerbox::RecordingFault::Kind::kMovieStopped) movieStopped = true;
  });
  session.SetCompressor(platform::FourCC::FromText(o.codec.c_str()));
  session.SetCompressorOptions(o.compressor);
  if (!glimmerbox::PlaceHoleOver(session, window, QRect(o.x, o.y, o.width, o.height))) {
    std::fprintf(stderr, "the capture window could not be placed over the rectangle\n");
    return 1;
  }

  const long cpuBefore = glimmerbox::ProcessCpuMilliseconds();
  const auto wallBefore = std::chrono::steady_clock::now();
  // The --sound type goes to the session as given: a number 0..3.
  glimmerbox::MovieRequest request{o.out, o.fps, o.pointer, std::nullopt, o.soundSources};
  if (o.sound) {
    request.sound = glimmerbox::SoundFormat{o.channels, o.rate,
                                            static_cast<glimmerbox::SampleType>(o.sampleType)};
  }
  if (!session.StartRecording(request)) {
    return 1;
  }
  QElapsedTimer recording;
  recording.start();
  QElapsedTimer sinceProgress;
  sinceProgress.start();
  while (recording.elapsed() < static_cast<qint64>(o.seconds * 1000) && !movieStopped) {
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
  if (screen->Lost()) std::printf("screen_lost=1\n");
  std::printf("frames=%d late=%llu cpu_ms=%ld wall_ms=%lld\n", frames,
              static_cast<unsigned long long>(late), cpu, static_cast<long long>(wall));
  return 0;
}
