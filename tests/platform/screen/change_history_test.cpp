/*
 * Checks the record of screen changes that lets a buffer with an older picture be updated by
 * reading only parts of the screen again. A history is given numbered looks, each with its changed
 * rectangles and the arrow's rectangle, and is then asked what a picture of an earlier look lacks
 * or whether the latest look changed anything. Two further tests cover the rectangle functions
 * that clip to an area and merge parts into row bands.
 */
#include "platform/screen/change_history.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::screen {
namespace {

using Rects = std::vector<ScreenRect>;

// Looks 1..5 of a 100x80 area: what changed at each, and where an arrow was drawn.
ChangeHistory FiveLooks(size_t depth) {
  // The arrow moves between looks 2 and 3, so the results show which look's arrow was returned.
  // Only looks 2 and 4 have changes.
  ChangeHistory history(depth);
  history.Record(1, {}, {10, 10, 12, 19});
  history.Record(2, {{0, 0, 5, 5}}, {10, 10, 12, 19});
  history.Record(3, {}, {40, 30, 12, 19});
  history.Record(4, {{50, 60, 10, 10}, {0, 70, 100, 2}}, {40, 30, 12, 19});
  history.Record(5, {}, {40, 30, 12, 19});
  return history;
}

TEST(ChangeHistoryTest, TellsWhatAPictureOfAnEarlierLookMustReadAgain) {
  const ChangeHistory history = FiveLooks(16);
  struct Case {
    uint64_t since;
    Rects needed;  // the look's own arrow first, then each later look's changes
  };
  // A picture of look 1 has the arrow drawn into it, so that place is read again along with the
  // changes of looks 2 and 4. A look's own changes are already in its picture: since look 2, {0,
  // 0, 5, 5} is no longer listed. Even the newest look needs its arrow's place.
  const Case cases[] = {
      {1, {{10, 10, 12, 19}, {0, 0, 5, 5}, {50, 60, 10, 10}, {0, 70, 100, 2}}},
      {2, {{10, 10, 12, 19}, {50, 60, 10, 10}, {0, 70, 100, 2}}},
      {3, {{40, 30, 12, 19}, {50, 60, 10, 10}, {0, 70, 100, 2}}},
      {4, {{40, 30, 12, 19}}},
      {5, {{40, 30, 12, 19}}},
  };
  for (const Case& c : cases) {
    const auto needed = history.NeededSince(c.since);
    // Stops here on failure because the next line dereferences the optional.
    ASSERT_TRUE(needed.has_value()) << "since look " << c.since;
    EXPECT_EQ(*needed, c.needed) << "since look " << c.since;
  }
  EXPECT_FALSE(history.NeededSince(0).has_value()) << "a buffer that never held a picture";
  EXPECT_FALSE(history.NeededSince(6).has_value()) << "a look not noted";
}

TEST(ChangeHistoryTest, AnOlderPictureThanTheHistoryHoldsOrAResetNeedsAWholeRead) {
  // A depth of 3 keeps looks 3, 4 and 5, so look 3 is the oldest that can still be answered.
  const ChangeHistory short_ = FiveLooks(3);
  EXPECT_FALSE(short_.NeededSince(2).has_value());
  EXPECT_TRUE(short_.NeededSince(3).has_value());

  ChangeHistory reset = FiveLooks(16);
  reset.Reset();
  // Look 5 directly precedes this one in number, but the reset has forgotten it.
  reset.Record(6, {}, {});
  EXPECT_FALSE(reset.NeededSince(5).has_value());
  // An empty list means that nothing has to be read, whereas no value means that the whole area
  // does.
  EXPECT_EQ(reset.NeededSince(6), Rects{});
}

TEST(ChangeHistoryTest, ALookIsUnchangedOnlyWithNoChangeAndTheSameArrow) {
  struct Case {
    const char* what;
    Rects changed;
    ScreenRect arrow;
    bool unchanged;
  };
  const Case cases[] = {
      {"nothing drawn, arrow still", {}, {1, 2, 12, 19}, true},
      {"something drawn", {{0, 0, 1, 1}}, {1, 2, 12, 19}, false},
      {"arrow moved", {}, {2, 2, 12, 19}, false},
      {"arrow left the area", {}, {}, false},
  };
  for (const Case& c : cases) {
    ChangeHistory history(8);
    EXPECT_FALSE(history.LatestUnchanged());
    // The first look reports a change of the whole area, which must not count against the second
    // look.
    history.Record(1, {{0, 0, 100, 100}}, {1, 2, 12, 19});
    EXPECT_FALSE(history.LatestUnchanged()) << "the first look has nothing to equal";
    history.Record(2, c.changed, c.arrow);
    EXPECT_EQ(history.LatestUnchanged(), c.unchanged) << c.what;
  }
  ChangeHistory afterReset(8);
  // Both looks are empty and have equal arrows, so only the reset can make the answer false.
  afterReset.Record(1, {}, {});
  afterReset.Reset();
  afterReset.Record(2, {}, {});
  EXPECT_FALSE(afterReset.LatestUnchanged());
}

TEST(ChangeHistoryTest, ClipsToTheArea) {
  struct Case {
    ScreenRect in, out;
  };
  // {-3, -4, 10, 10} ends at column 7 and row 6, which leaves {0, 0, 7, 6}. When nothing is left,
  // the result is the all-zero rectangle and not an empty one at the area's edge.
  const Case cases[] = {
      {{10, 10, 5, 5}, {10, 10, 5, 5}},
      {{-3, -4, 10, 10}, {0, 0, 7, 6}},
      {{95, 75, 12, 19}, {95, 75, 5, 5}},
      {{100, 0, 5, 5}, {}},
      {{-10, 10, 10, 5}, {}},
      {{0, 0, 0, 5}, {}},
      {{-70000, 0, 65535 + 70000, 5}, {0, 0, 100, 5}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClipToArea(c.in, 100, 80), c.out) << c.in.x << "," << c.in.y;
  }
}

TEST(ChangeHistoryTest, CoversThePartsInAFewRowBands) {
  struct Case {
    const char* what;
    Rects parts;
    size_t maxBands;
    Rects bands;
  };
  // A band spans the full width of its parts: rows 0-3 and 2-5 join to rows 0-5, and columns 0-3
  // and 10-13 to a width of 14. With too many bands the smallest gap closes first: the parts at
  // rows 10 and 12 are one row apart, the others 9 and 27.
  const Case cases[] = {
      {"none", {}, 4, {}},
      {"empty parts dropped", {{5, 5, 0, 3}, {1, 1, 2, 0}}, 4, {}},
      {"one", {{3, 4, 5, 6}}, 4, {{3, 4, 5, 6}}},
      {"rows that meet are joined", {{0, 0, 4, 4}, {10, 2, 4, 4}}, 4, {{0, 0, 14, 6}}},
      {"touching rows are joined", {{0, 0, 4, 4}, {10, 4, 4, 4}}, 4, {{0, 0, 14, 8}}},
      {"apart, in any order", {{0, 50, 4, 4}, {10, 0, 4, 4}}, 4, {{10, 0, 4, 4}, {0, 50, 4, 4}}},
      {"too many: the closest joined",
       {{0, 0, 1, 1}, {0, 10, 1, 1}, {0, 12, 1, 1}, {0, 40, 1, 1}},
       3,
       {{0, 0, 1, 1}, {0, 10, 1, 3}, {0, 40, 1, 1}}},
      {"one band at most", {{0, 0, 1, 1}, {5, 20, 1, 1}, {9, 40, 1, 1}}, 1, {{0, 0, 10, 41}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CoverInBands(c.parts, c.maxBands), c.bands) << c.what;
  }
}

}  // namespace
}  // namespace platform::screen
