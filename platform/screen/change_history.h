#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "platform/screen/damage_watch.h"

namespace platform::screen {

// The parts of a watched area that changed at each of the recent looks at it,
// so that a buffer holding the picture of an older look can be brought up to
// date by reading only those parts again. Rectangles are in the area's own
// coordinates. Each look also notes what was drawn over its picture (our
// arrow), which the screen does not hold and a later look must read again.
// Use one object from one thread at a time.
class ChangeHistory {
 public:
  explicit ChangeHistory(size_t depth_) : depth(depth_) {}

  // Forgets every look: no older picture can be brought up to date any more
  // (the area moved or was resized, or changes went unseen).
  void Reset() { looks.clear(); }

  // Notes a look that found `changed` since the one before, with `drawnOver`
  // (empty when nothing) on its picture, under the number `look`, which must
  // be larger than any noted before.
  void Record(uint64_t look, std::vector<ScreenRect> changed, ScreenRect drawnOver);

  // The latest look's picture equals the one before it: nothing changed and
  // the same was drawn over it. False when there was no look before it.
  bool LatestUnchanged() const;

  // What a picture of look `since` must read again to equal the latest look's
  // picture (before anything is drawn over it), or nothing when the history
  // does not reach back that far.
  std::optional<std::vector<ScreenRect>> NeededSince(uint64_t since) const;

 private:
  struct Look {
    uint64_t number;
    std::vector<ScreenRect> changed;
    ScreenRect drawnOver;
  };
  size_t depth;
  std::deque<Look> looks;  // oldest first
};

// `r` cut to the area of `width` x `height` from (0, 0); empty (all zero) when
// nothing is left.
ScreenRect ClipToArea(const ScreenRect& r, int width, int height);

// A few rectangles that together cover every one of `parts` (all inside an
// area): parts whose rows meet are joined into one band spanning them all, and
// while there are more than `maxBands` bands the two closest are joined. Each
// band costs a request to the server, and reading a little more than needed is
// cheaper than many small reads.
std::vector<ScreenRect> CoverInBands(std::vector<ScreenRect> parts, size_t maxBands);

}  // namespace platform::screen
