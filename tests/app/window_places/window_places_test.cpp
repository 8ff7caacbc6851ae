// Where the two windows open: the rule on screens of every size, and the
// remembered place as the settings file holds it.

#include "app/window_places.h"

#include <gtest/gtest.h>

#include <optional>

namespace glimmerbox {
namespace {

constexpr QSize kCapture{328, 286};
constexpr QSize kMainFrame{288, 471};

bool Inside(const QRect& inner, const QRect& outer) { return outer.contains(inner); }

// Wherever both fit side by side they do, apart and on the free area; on a
// screen too narrow for both the capture window keeps the left edge.
TEST(WindowPlaces, FirstStartPutsThePairSideBySideWhereItFits) {
  struct Case {
    const char* name;
    QRect available;
    bool fits;
  };
  const Case cases[] = {
      {"1920x1080", QRect(0, 0, 1920, 1080), true},
      {"a panel on the left and one on top", QRect(64, 32, 1856, 1048), true},
      {"a second monitor left of the first", QRect(-1280, 0, 1280, 1024), true},
      {"just wide enough", QRect(0, 0, 328 + kWindowGap + 288, 600), true},
      {"600x480", QRect(0, 0, 600, 480), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QRect capture = FirstCapturePlace(c.available, kCapture, kMainFrame);
    EXPECT_EQ(capture.size(), kCapture);
    const std::optional<QPoint> main = MainBeside(c.available, capture, kMainFrame);
    ASSERT_EQ(main.has_value(), c.fits);
    if (!c.fits) {
      EXPECT_EQ(capture.x(), c.available.x());
      continue;
    }
    const QRect mainFrame(*main, kMainFrame);
    EXPECT_FALSE(capture.intersects(mainFrame));
    EXPECT_EQ(mainFrame.x(), capture.right() + 1 + kWindowGap);
    EXPECT_TRUE(Inside(capture, c.available));
    EXPECT_TRUE(Inside(mainFrame, c.available)) << mainFrame.x() << "," << mainFrame.y();
    // The pair in the middle: as much room on its left as on its right.
    EXPECT_LE(std::abs((capture.x() - c.available.x()) - (c.available.right() - mainFrame.right())),
              1);
  }
}

// A remembered capture window at the right edge gets the main window on its
// left; with no room on either side, none.
TEST(WindowPlaces, MainWindowGoesLeftWhenTheRightIsFull) {
  const QRect screen(0, 0, 1920, 1080);
  const QRect atRight(QPoint(1500, 900), kCapture);
  const std::optional<QPoint> main = MainBeside(screen, atRight, kMainFrame);
  ASSERT_TRUE(main.has_value());
  EXPECT_EQ(main->x(), 1500 - kWindowGap - kMainFrame.width());
  EXPECT_EQ(main->y(), 1080 - kMainFrame.height()) << "not kept on the screen";
  EXPECT_FALSE(MainBeside(QRect(0, 0, 700, 500), QRect(QPoint(200, 0), kCapture), kMainFrame));
}

TEST(WindowPlaces, RememberedPlaceReadsBackAndOddTextIsRefused) {
  const QRect place(-120, 40, 400, 300);
  EXPECT_EQ(FormatWindowPlace(place), "-120,40,400,300");
  EXPECT_EQ(ParseWindowPlace(FormatWindowPlace(place)), place);
  for (const char* text : {"", "1,2,3", "1,2,3,4,5", "a,b,c,d", "10,10,0,100", "10,10,100,-1",
                           "10,10,1e3,100", "10;10;100;100"}) {
    EXPECT_FALSE(ParseWindowPlace(text).has_value()) << text;
  }
}

// Used only where the middle of its caption lies on a screen.
TEST(WindowPlaces, RememberedPlaceCountsWhereItsCaptionIsOnAScreen) {
  const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
  struct Case {
    QRect window;
    bool usable;
  };
  const Case cases[] = {
      {QRect(100, 100, 328, 286), true},
      {QRect(2000, 500, 328, 286), true},    // on the second monitor
      {QRect(-100, 100, 328, 286), true},    // partly off, caption's middle on
      {QRect(-200, 100, 328, 286), false},   // caption's middle off the left
      {QRect(3100, 100, 328, 286), false},   // the middle beyond the second
      {QRect(2000, 1020, 328, 286), false},  // below the shorter second monitor
      {QRect(100, -20, 328, 286), false},    // caption above the top
      {QRect(5000, 3000, 328, 286), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CaptionOnAScreen(c.window, screens), c.usable) << c.window.x() << "," << c.window.y();
  }
}

}  // namespace
}  // namespace glimmerbox
