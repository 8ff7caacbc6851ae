// Glimmerbox: records the screen under its capture window into AVI movies.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/main_dialog.h"

int main(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  if ((display == nullptr || *display == '\0') && std::getenv("QT_QPA_PLATFORM") == nullptr) {
    std::fprintf(stderr,
                 "glimmerbox: no X display. Glimmerbox records an X11 screen: start it in a "
                 "desktop session (or set DISPLAY, e.g. to an Xvfb server).\n");
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Glimmerbox"));
  glimmerbox::MainDialog dialog;
  glimmerbox::SetTheMainDialog(&dialog);
  dialog.DoModal();
  return 0;
}
