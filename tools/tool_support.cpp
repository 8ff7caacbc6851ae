/*
 * Steers the capture window with relative move and resize commands until its hole fits a target,
 * and separately reads the process's CPU time; the two functions share no state.
 */
#include "tools/tool_support.h"

#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include "app/capture_window.h"
#include "capture/capture_session.h"
#include "platform/screen/screen_reader.h"
#include "platform/ui/system_metrics.h"

namespace glimmerbox {

bool PlaceHoleOver(CaptureSession& session, CaptureWindow& window, const QRect& target) {
  using platform::ui::SystemMetrics;
  // The target describes the hole, while the server reports the window's corner, so frame and
  // caption are taken off first.
  const int left = target.x() - SystemMetrics::kFrameX;
  const int top = target.y() - SystemMetrics::kFrameY - SystemMetrics::kSmallCaption;
  platform::screen::ScreenReader reader;
  if (!reader.Open()) return false;
  QElapsedTimer waited, sinceMove;
  waited.start();
  bool moved = false;
  while (waited.elapsed() < 5000) {
    // The command takes differences, so each try measures the geometry afresh; the 300 ms gap lets
    // the last move land, since repeating a stale difference would overshoot.
    if (!moved || sinceMove.elapsed() > 300) {
      const QRect now = window.geometry();
      session.MoveCaptureWindow(left - now.x(), top - now.y(), target.width() - window.holeWidth(),
                                target.height() - window.holeHeight());
      moved = true;
      sinceMove.restart();
    }
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    int wx = 0, wy = 0;
    if (window.holeWidth() == target.width() && window.holeHeight() == target.height() &&
        reader.WindowOrigin(window.NativeWindowId(), &wx, &wy) && wx == left && wy == top) {
      return true;
    }
    QThread::msleep(10);
  }
  return false;
}

long ProcessCpuMilliseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Each time is cut to whole milliseconds before adding: 1 s and 999600 us give 1999.
  auto ms = [](const timeval& t) { return t.tv_sec * 1000L + t.tv_usec / 1000; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

}  // namespace glimmerbox
