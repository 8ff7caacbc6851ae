#include "app/window_loss_watch.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDialog>
#include <QTimer>
#include <cstdlib>

namespace glimmerbox {

namespace {

// What the running watch finishes; the exit hook can be registered only
// once per process, so it looks here for what to do.
std::function<void()>* activeFinish = nullptr;
bool exitHookRegistered = false;

}  // namespace

WindowLossWatch::WindowLossWatch(QDialog& mainWindow_, std::function<void()> finishMovie_)
    : mainWindow(mainWindow_), finishMovie(std::move(finishMovie_)) {
  activeFinish = &finishMovie;
  if (!exitHookRegistered) exitHookRegistered = std::atexit(&WindowLossWatch::AtExit) == 0;
  QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowLossWatch::~WindowLossWatch() {
  if (QCoreApplication::instance() != nullptr) {
    QCoreApplication::instance()->removeNativeEventFilter(this);
  }
  activeFinish = nullptr;
}

bool WindowLossWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
  const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
  if (destroyed->window != static_cast<xcb_window_t>(mainWindow.winId())) return false;
  // Closed from the event loop, not from inside the toolkit's event dispatch.
  QTimer::singleShot(0, &mainWindow, [window = &mainWindow] { window->reject(); });
  return false;
}

void WindowLossWatch::AtExit() {
  // Reached through exit() while the main window still runs: the toolkit
  // lost its display. The normal close has not happened, so finish the movie
  // here and end without the rest of the shutdown, which waits on the display.
  if (activeFinish == nullptr) return;
  std::function<void()> finish = *activeFinish;
  activeFinish = nullptr;
  finish();
  _exit(EXIT_FAILURE);
}

}  // namespace glimmerbox
