#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <csignal>
#include <memory>

class QSocketNotifier;
class QDialog;

namespace glimmerbox {

// Turns the other ways a desktop ends a program into the close box's own
// path, so that settings are saved and a movie in progress is finished:
// SIGTERM (logout, shutdown), SIGINT (Ctrl+C) and SIGHUP (its terminal gone).
//
// The signal handler only writes one byte into a pipe, which is all it may
// safely do; the GUI thread reads it through a socket notifier and closes the
// window from its event loop. A modal box or dialog that is open at that
// moment is closed first, as a user would before using the close box, and no
// box opens after (the session is ending: see platform::ui::SessionEnding),
// so a validation that fails keeps the value the field had. One that still
// stands after a second and a half no longer holds the close up.
//
// Made, used and destroyed on the GUI thread; one instance at a time. The
// previous handlers come back when it is destroyed.
class CloseRequests : public QObject {
 public:
  explicit CloseRequests(QDialog& mainWindow);
  ~CloseRequests() override;
  CloseRequests(const CloseRequests&) = delete;
  CloseRequests& operator=(const CloseRequests&) = delete;

  // False when the pipe or a handler could not be set up.
  bool watching() const { return watching_; }

 private:
  static void OnSignal(int number);
  void OnPipeReadable();
  void CloseMainWindow();

  QDialog& mainWindow;
  std::unique_ptr<QSocketNotifier> notifier;
  struct sigaction previous[3] = {};
  bool watching_ = false;
  QElapsedTimer sinceSignal;  // started by the first signal
};

}  // namespace glimmerbox
