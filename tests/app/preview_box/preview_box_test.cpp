// The preview box shows its picture inside its sunken edge, once the picture
// has changed, without a screen.
#include "app/preview_box.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace glimmerbox {
namespace {

TEST(PreviewBox, ShowsItsPictureInsideItsEdge) {
  PreviewBox box;
  box.resize(10, 6);
  box.show();
  QSize inside;
  box.picture().Read([&](const QImage& picture) { inside = picture.size(); });
  EXPECT_EQ(inside, QSize(8, 4)) << "the picture is the inside of the one-pixel edge";
  box.picture().Modify([](QImage& picture) {
    picture.fill(Qt::black);
    picture.setPixel(0, 0, qRgb(255, 0, 0));
    picture.setPixel(7, 3, qRgb(0, 0, 255));
  });
  const QImage shown = box.grab().toImage();
  EXPECT_EQ(shown.pixel(1, 1), qRgb(255, 0, 0));
  EXPECT_EQ(shown.pixel(8, 4), qRgb(0, 0, 255));
  EXPECT_EQ(shown.pixel(2, 2), qRgb(0, 0, 0));
  EXPECT_NE(shown.pixel(0, 0), qRgb(255, 0, 0)) << "the edge is drawn over the picture's margin";
}

}  // namespace
}  // namespace glimmerbox

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Painting needs no screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
