// Records one movie with the whole program, the way a user does: the real main
// dialog with its settings file, the capture window's hole over a screen
// rectangle (by default the whole screen), the movie bar's record button, a
// recording with the event loop running, and the stop button.
//
//   bench_whole_program --codec FOURCC --preview on|off --seconds S --out FILE
//                       [--fps N] [--rect X,Y,W,H] [--no-pointer] [--dialog-aside]
//                       [--stop-on-input]
//
// --dialog-aside puts the main dialog beyond the screen's right edge, where a
// second monitor would be, so that its clock and preview do not change what
// is recorded: the screen then holds only the scene, as it does for a peer
// recording with no window of its own.
//
// The stop button is pressed S seconds after the record button, on a precise
// timer; with --stop-on-input, when a line arrives on the standard input
// instead (S seconds then only bound the recording), so that a benchmark can
// stop every recorder it compares after the same wall time.
//
// The settings file lives in a fresh folder and is written before the program
// starts, as a user's saved settings would be: frame rate, compressor, sound
// off, pointer drawn, preview switch.
//
// Its last line: frames=N late=N cpu_ms=N wall_ms=N (CPU and wall time from
// the record button to the stop button).

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScreen>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/capture_window.h"
#include "app/main_dialog.h"
#include "app/movie_bar.h"
#include "app/settings_store.h"
#include "app/settings_table.h"
#include "capture/capture_session.h"
#include "platform/command_line/command_line.h"
#include "platform/formats/fourcc.h"
#include "platform/settings/registry_key.h"
#include "platform/ui/message_box.h"
#include "platform/ui/tool_bar.h"
#include "tools/tool_support.h"

namespace {

struct Options {
  std::string codec = "H264";
  bool preview = true;
  double seconds = 10;
  std::string out;
  unsigned fps = 30;
  bool pointer = true;
  bool dialogAside = false;
  bool stopOnInput = false;
  std::optional<QRect> rect;  // the whole screen when not given
};

bool ParseOptions(int argc, char** argv, Options& o) {
  using platform::command_line::Option;
  const Option options[] = {
      Option::Switch({"--no-pointer"}, [&] { o.pointer = false; }),
      Option::Switch({"--dialog-aside"}, [&] { o.dialogAside = true; }),
      Option::Switch({"--stop-on-input"}, [&] { o.stopOnInput = true; }),
      Option::FourCharacterCode({"--codec"}, o.codec),
      Option::Valued({"--preview"},
                     [&](std::string_view v) {
                       if (v != "on" && v != "off") return false;
                       o.preview = v == "on";
                       return true;
                     }),
      Option::Number({"--seconds"}, o.seconds),
      Option::Text({"--out"}, o.out),
      Option::Number({"--fps"}, o.fps),
      Option::Valued({"--rect"},
                     [&](std::string_view v) {
                       int r[4];
                       if (!platform::command_line::ReadNumbers(v, r) || r[2] <= 0 || r[3] <= 0) {
                         return false;
                       }
                       o.rect = QRect(r[0], r[1], r[2], r[3]);
                       return true;
                     }),
  };
  if (!platform::command_line::Parse(platform::command_line::ArgumentsOf(argc, argv), options)
           .understood) {
    return false;
  }
  return !o.out.empty() && o.seconds > 0;
}

// The values a user would have saved from the settings tabs, written through
// the program's own settings key so that the dialog reads them at start.
bool WriteSettings(const std::filesystem::path& file, const Options& o) {
  platform::settings::Disposition disposition;
  std::optional<platform::settings::RegistryKey> key =
      platform::settings::RegistryKey::CreateOrOpen(file, &disposition);
  if (!key) return false;
  key->SetDword(glimmerbox::setting::kCheckPreview.name, o.preview ? 1 : 0);
  key->SetDword(glimmerbox::setting::kCheckSoundCapture.name, 0);
  key->SetDword(glimmerbox::setting::kCheckSeqMovieFile.name, 0);
  key->SetDword(glimmerbox::setting::kVideoCompressorType.name,
                platform::FourCC::FromText(o.codec.c_str()).value);
  key->SetDword(glimmerbox::setting::kMovieFrameRate.name, o.fps);
  key->SetDword(glimmerbox::setting::kCheckCursorCap.name, o.pointer ? 1 : 0);
  return key->Close();
}

// Lets the event loop run until the condition holds or the time is up.
bool WaitFor(const std::function<bool()>& condition, int ms) {
  QElapsedTimer waited;
  waited.start();
  while (!condition()) {
    if (waited.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

// Presses a toolbar button as a click does: through its action, which must be
// enabled.
bool Press(platform::ui::ToolBar* toolbar, int command) {
  QAction* action = toolbar != nullptr ? toolbar->Action(command) : nullptr;
  if (action == nullptr || !action->isEnabled()) return false;
  action->trigger();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: bench_whole_program --codec FOURCC --preview on|off --seconds S "
                 "--out FILE [--fps N] [--rect X,Y,W,H] [--no-pointer] [--dialog-aside] "
                 "[--stop-on-input]\n");
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Glimmerbox"));
  const QRect target = o.rect.value_or(QApplication::primaryScreen()->geometry());

  QTemporaryDir settingsDir;
  if (!settingsDir.isValid()) return 1;
  const std::filesystem::path settingsFile =
      std::filesystem::path(settingsDir.path().toStdString()) / "Glimmerbox.reg";
  if (!WriteSettings(settingsFile, o)) {
    std::fprintf(stderr, "the settings file could not be written\n");
    return 1;
  }
  glimmerbox::Settings().SetFile(settingsFile);

  // Message boxes would wait for a click; they are reported instead.
  std::vector<std::string> messages;
  platform::ui::SetMessageBoxHook([&messages](const std::string& text, platform::ui::MessageIcon) {
    messages.push_back(text);
    std::fprintf(stderr, "message box: %s\n", text.c_str());
  });

  glimmerbox::MainDialog dialog;
  glimmerbox::SetTheMainDialog(&dialog);
  dialog.CreateModeless();
  glimmerbox::CaptureSession& session = dialog.captureSession();
  glimmerbox::MovieBar& bar = dialog.movieBar();
  if (!WaitFor([&] { return dialog.isVisible(); }, 5000) ||
      !glimmerbox::PlaceHoleOver(session, dialog.captureWindow(), target)) {
    std::fprintf(stderr, "the capture window could not be placed over %d,%d %dx%d\n", target.x(),
                 target.y(), target.width(), target.height());
    return 1;
  }
  if (o.dialogAside) {
    const QRect screen = QApplication::primaryScreen()->geometry();
    dialog.move(screen.right() + 1, screen.top());
  }
  bar.Edit(glimmerbox::MovieBar::kFileNameEdit)->setText(QString::fromStdString(o.out));
  // Let the dialog settle (first paints) before the recording starts.
  WaitFor([] { return false; }, 300);

  const long cpuBefore = glimmerbox::ProcessCpuMilliseconds();
  const auto wallBefore = std::chrono::steady_clock::now();
  if (!Press(bar.movieToolbar(), glimmerbox::MovieBar::kStartCommand) ||
      bar.state() != glimmerbox::MovieBar::Recording) {
    std::fprintf(stderr, "the recording did not start\n");
    return 1;
  }
  int32_t frames = 0;
  uint64_t late = 0;
  bool stopped = false;
  const auto stop = [&] {
    if (stopped) return;
    frames = session.FramesWritten();
    late = session.LateTicks();
    stopped = Press(bar.movieToolbar(), glimmerbox::MovieBar::kStopCommand);
    QApplication::quit();
  };
  QTimer::singleShot(static_cast<int>(o.seconds * 1000), Qt::PreciseTimer, stop);
  std::optional<QSocketNotifier> input;
  if (o.stopOnInput) {
    input.emplace(0, QSocketNotifier::Read);
    QObject::connect(&*input, &QSocketNotifier::activated, stop);
  }
  QApplication::exec();
  const long cpu = glimmerbox::ProcessCpuMilliseconds() - cpuBefore;
  const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - wallBefore)
                        .count();
  if (!stopped || bar.state() != glimmerbox::MovieBar::Idle) {
    std::fprintf(stderr, "the recording did not stop\n");
    return 1;
  }
  // Closed as the user closes it: the settings are saved into the temporary folder.
  dialog.Command(platform::ui::kIdCancel);
  std::printf("frames=%d late=%llu cpu_ms=%ld wall_ms=%lld\n", frames,
              static_cast<unsigned long long>(late), cpu, static_cast<long long>(wall));
  return messages.empty() ? 0 : 1;
}
