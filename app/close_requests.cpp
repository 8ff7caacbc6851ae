#include "app/close_requests.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cerrno>

#include "platform/ui/message_box.h"

namespace glimmerbox {

namespace {

constexpr int kSignals[3] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kModalRetryMs = 10;
// A box or dialog still open this long after the signal (one that will not
// close) no longer holds the close up.
constexpr int kForceCloseMs = 1500;

// The pipe's two ends; the write end is used from the signal handler.
int readEnd = -1;
volatile sig_atomic_t writeEnd = -1;

}  // namespace

CloseRequests::CloseRequests(QDialog& mainWindow_) : mainWindow(mainWindow_) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  readEnd = ends[0];
  writeEnd = ends[1];
  notifier = std::make_unique<QSocketNotifier>(readEnd, QSocketNotifier::Read);
  connect(notifier.get(), &QSocketNotifier::activated, this, [this] { OnPipeReadable(); });

  struct sigaction action = {};
  action.sa_handler = &CloseRequests::OnSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted reads and waits elsewhere in the program carry on.
  action.sa_flags = SA_RESTART;
  watching_ = true;
  for (int i = 0; i < 3; ++i) {
    if (sigaction(kSignals[i], &action, &previous[i]) != 0) watching_ = false;
  }
}

CloseRequests::~CloseRequests() {
  if (readEnd < 0) return;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &previous[i], nullptr);
  notifier.reset();
  const int write = writeEnd;
  writeEnd = -1;
  close(write);
  close(readEnd);
  readEnd = -1;
}

void CloseRequests::OnSignal(int) {
  const int savedErrno = errno;
  const int fd = writeEnd;
  if (fd >= 0) {
    const char byte = 1;
    // A full pipe already holds a request: nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
  }
  errno = savedErrno;
}

void CloseRequests::OnPipeReadable() {
  char bytes[64];
  while (read(readEnd, bytes, sizeof bytes) > 0) {
  }
  // Nobody is there to answer a box any more: the close must not wait for one.
  platform::ui::SetSessionEnding();
  if (!sinceSignal.isValid()) sinceSignal.start();
  CloseMainWindow();
}

void CloseRequests::CloseMainWindow() {
  // A modal box or dialog over the window runs its own loop: close it and come
  // back once that loop has given control back.
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();  // a menu
  QWidget* modal = QApplication::activeModalWidget();
  if (modal != nullptr && modal != &mainWindow) {
    if (sinceSignal.isValid() && sinceSignal.elapsed() >= kForceCloseMs) {
      // One that would not close: hidden, a dialog's own loop ends all the same.
      modal->hide();
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
    QTimer::singleShot(kModalRetryMs, this, [this] { CloseMainWindow(); });
    return;
  }
  // What the close box does, also when the window is minimised or hidden.
  mainWindow.reject();
}

}  // namespace glimmerbox
