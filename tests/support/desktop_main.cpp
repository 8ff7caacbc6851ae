/*
 * Supplies main() for GUI tests and an event-pumping wait for them to use. The desktop is created
 * before the QApplication and outlives it, and a global pointer makes it reachable from test code
 * in between.
 */
#include "support/desktop_main.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdio>
#include <thread>

namespace testsupport {
namespace {
Desktop* theDesktop = nullptr;
}  // namespace

// Valid only while main has the pointer set, so not from static initialisers.
Desktop& TheDesktop() { return *theDesktop; }

bool ProcessUntil(const std::function<bool()>& done, int limitMs) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    // The condition is tested before the clock, so it is asked at least once even with a limit of
    // 0.
    if (waited.elapsed() > limitMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace testsupport

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests (test discovery at build time) needs no desktop.
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  const testsupport::DesktopOptions options = testsupport::DesktopOfThisProgram(argc, argv);
  testsupport::Desktop desktop(options);
  if (!desktop.ok()) {
    std::fprintf(stderr, "cannot start Xvfb %dx%dx%d%s\n", options.width, options.height,
                 options.depth, options.windowManager ? " with openbox" : "");
    return 1;
  }
  testsupport::theDesktop = &desktop;
  desktop.UseForThisProcess();
  int result = 1;
  {
    // The inner block destroys the application, and with it its display connection, before the
    // desktop goes away.
    QApplication app(argc, argv);
    result = RUN_ALL_TESTS();
  }
  testsupport::theDesktop = nullptr;
  return result;
}
