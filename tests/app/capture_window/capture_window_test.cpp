#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "app/capture_window.h"
#include "platform/ui/system_metrics.h"

namespace glimmerbox {
namespace {

using platform::ui::SystemMetrics;

// How many pixels across the caption's text is inked when the caption reads
// `title`: from the first to the last column that differs from the bar.
int CaptionInkWidth(CaptureWindow& window, const QString& title) {
  window.setWindowTitle(title);
  QImage image(window.size(), QImage::Format_RGB32);
  window.render(&image);
  const QRgb bar = window.palette().color(QPalette::Highlight).rgb();
  int first = -1;
  int last = -1;
  for (int y = SystemMetrics::kFrameY; y < SystemMetrics::kFrameY + SystemMetrics::kSmallCaption;
       ++y) {
    for (int x = SystemMetrics::kFrameX; x < image.width() - SystemMetrics::kFrameX; ++x) {
      if (image.pixel(x, y) == bar) continue;
      if (first < 0 || x < first) first = x;
      last = std::max(last, x);
    }
  }
  return first < 0 ? 0 : last - first + 1;
}

// The caption is written in a proportional face like the rest of the
// program: ten narrow letters take far less room than ten wide ones. A face
// whose Latin letters share one width (what the default family resolves to
// under Japanese) inks both runs about alike.
TEST(CaptureWindowTest, TheCaptionIsWrittenInAProportionalFace) {
  CaptureWindow window;
  const QString title = window.windowTitle();
  const int narrow = CaptionInkWidth(window, QStringLiteral("iiiiiiiiii"));
  const int wide = CaptionInkWidth(window, QStringLiteral("WWWWWWWWWW"));
  ASSERT_GT(narrow, 0);
  EXPECT_LT(narrow * 2, wide) << "i-run " << narrow << " px, W-run " << wide << " px";
  // The caption's text and its bar are as they were.
  EXPECT_EQ(title, QStringLiteral("Display Capture Window"));
  const int written = CaptionInkWidth(window, title);
  EXPECT_GT(written, 0);
  EXPECT_LT(written, window.width() - 2 * SystemMetrics::kFrameX);
}

// Kilobytes resident in this process's shared mappings (the toolkit's window
// stores live in memfd or System V segments shared with the X server).
long SharedResidentKb() {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool shared = false;
  long kb = 0;
  while (std::getline(smaps, line)) {
    if (line.find("memfd:") != std::string::npos || line.find("/SYSV") != std::string::npos) {
      shared = true;
    } else if (line.rfind("Rss:", 0) == 0) {
      if (shared) kb += std::stol(line.substr(4));
      shared = false;
    }
  }
  return kb;
}

// A frame around a large hole costs the program no store of the window's
// size: only the frame is ever seen, and it is drawn onto the window itself.
// What the screen shows is the frame as rendered.
TEST(CaptureWindowTest, ALargeFrameKeepsNoStoreOfTheWindowsSize) {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) GTEST_SKIP() << "not on X";
  const long before = SharedResidentKb();
  CaptureWindow window;
  window.setGeometry(0, 0, 1200, 900);
  window.show();
  const QRect caption(SystemMetrics::kFrameX, SystemMetrics::kFrameY, 40, 4);
  QImage expected(window.size(), QImage::Format_RGB32);
  window.render(&expected);
  QImage onScreen;
  for (int i = 0; i < 100; ++i) {
    QApplication::processEvents();
    onScreen = window.screen()->grabWindow(0, 0, 0, window.width(), 60).toImage();
    if (onScreen.pixel(caption.topLeft()) == expected.pixel(caption.topLeft())) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < window.width(); x += 7) {
      ASSERT_EQ(onScreen.pixel(x, y) & 0xFFFFFF, expected.pixel(x, y) & 0xFFFFFF)
          << "at " << x << "," << y;
    }
  }
  const long windowKb = 1200L * 900 * 4 / 1024;
  EXPECT_LT(SharedResidentKb() - before, windowKb / 4)
      << "a " << windowKb << " kB window; shared memory now " << SharedResidentKb() << " kB";
}

}  // namespace
}  // namespace glimmerbox

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (as the build does) needs no display.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  // No session bus: libdbus leaks a buffer when Qt's attempt to reach a
  // missing one fails, and the sanitizer builds would report it.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
