#pragma once

#include <QAbstractNativeEventFilter>
#include <functional>

class QDialog;

namespace glimmerbox {

// Ends the program cleanly when its window is lost without a close request:
//  - the main window destroyed by another client (XDestroyWindow): closed as
//    its close box would, so the movie is finished and the settings saved;
//  - the X connection lost (the server died or dropped us): the toolkit then
//    ends the process with exit(); before that, `finishMovie` runs, so that a
//    movie in progress is complete, and the process ends at once instead of
//    running the rest of a shutdown that needs the display.
//
// Made, used and destroyed on the GUI thread, around the main window's modal
// run; one instance at a time.
class WindowLossWatch : public QAbstractNativeEventFilter {
 public:
  WindowLossWatch(QDialog& mainWindow, std::function<void()> finishMovie);
  ~WindowLossWatch() override;
  WindowLossWatch(const WindowLossWatch&) = delete;
  WindowLossWatch& operator=(const WindowLossWatch&) = delete;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  static void AtExit();

  QDialog& mainWindow;
  std::function<void()> finishMovie;
};

}  // namespace glimmerbox
