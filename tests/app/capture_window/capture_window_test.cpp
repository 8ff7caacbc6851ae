#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <algorithm>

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

}  // namespace
}  // namespace glimmerbox

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (as the build does) needs no display.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
