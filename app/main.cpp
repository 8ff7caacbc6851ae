// Glimmerbox: records the screen under its capture window into AVI movies.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/close_requests.h"
#include "app/main_dialog.h"
#include "app/start_options.h"
#include "app/user_folders.h"
#include "app/window_loss_watch.h"
#include "platform/command_line/command_line.h"
#include "platform/screen/x_server.h"
#include "resources/strings.h"

namespace {

void Print(std::FILE* stream, const QString& text) {
  std::fputs(text.toUtf8().constData(), stream);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace glimmerbox;
  const StartRequest request = ParseCommandLine(platform::command_line::ArgumentsOf(argc, argv));
  switch (request.action) {
    case StartAction::kPrintHelp:
      Print(stdout, UsageText());
      return 0;
    case StartAction::kPrintVersion:
      Print(stdout, VersionText() + ScreenInUseText(ScreenKindName(ChooseScreen(request.screen))));
      return 0;
    case StartAction::kUsageError:
      Print(stderr, BadArgumentText(QString::fromLocal8Bit(request.badArgument)) + UsageText());
      return kExitUsage;
    case StartAction::kRun:
      break;
  }

  const PlatformChoice platform = ChoosePlatform(std::getenv("QT_QPA_PLATFORM"));
  if (platform.needsXServer) {
    const int bitsPerPixel = platform::screen::ScreenBitsPerPixel(nullptr);
    if (bitsPerPixel == 0) {
      Print(stderr, NoXServerText(QString::fromLocal8Bit(std::getenv("DISPLAY"))));
      return kExitNoDisplay;
    }
    // Qt gets no paint engine there and the process would die at the first paint.
    if (bitsPerPixel < 16) {
      Print(stderr,
            ShallowScreenText(QString::fromLocal8Bit(std::getenv("DISPLAY")), bitsPerPixel));
      return kExitShallowScreen;
    }
  }
  // "-platform xcb" rather than the environment, so that programs started
  // from here (the sound mixer) keep their own choice.
  char fallbackName[] = "glimmerbox";
  std::vector<char*> qtArgs{argc > 0 ? argv[0] : fallbackName};
  char platformOption[] = "-platform";
  char xcb[] = "xcb";
  if (platform.forceXcb) qtArgs.insert(qtArgs.end(), {platformOption, xcb});
  int qtArgc = static_cast<int>(qtArgs.size());
  qtArgs.push_back(nullptr);

  QApplication app(qtArgc, qtArgs.data());
  QApplication::setApplicationName(QStringLiteral("Glimmerbox"));
  // Lets the desktop match the window to its menu entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.quillfen.Glimmerbox"));
  // Without Qt's translations its dialogs speak English; the program still runs.
  glimmerbox::LoadQtTranslations(app);
  glimmerbox::MainDialog dialog(ChooseScreen(request.screen));
  glimmerbox::SetTheMainDialog(&dialog);
  // Logout, Ctrl+C and a closed terminal close the window as its close box does.
  glimmerbox::CloseRequests closeRequests(dialog);
  // A window destroyed by another client or a lost display still finishes the movie.
  glimmerbox::WindowLossWatch windowLoss(dialog, [&dialog] { dialog.StopMovieNow(); });
  dialog.DoModal();
  return 0;
}
