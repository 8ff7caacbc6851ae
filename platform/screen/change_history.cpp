/*
 * Works out which parts of an older picture must be read again to bring it up to date. Record adds
 * looks at the back and drops the oldest beyond the depth, and NeededSince finds a look by its
 * number and gathers what changed after it. ClipToArea and CoverInBands keep no state and reduce
 * rectangles to a few inside the area.
 */
#include "platform/screen/change_history.h"

#include <algorithm>
#include <utility>

namespace platform::screen {

namespace {

bool IsEmpty(const ScreenRect& r) { return r.width <= 0 || r.height <= 0; }

// The smallest rectangle around both. Neither may be empty, as an empty one would still stretch
// the result to its corner.
ScreenRect Join(const ScreenRect& a, const ScreenRect& b) {
  const int left = std::min(a.x, b.x);
  const int top = std::min(a.y, b.y);
  const int right = std::max(a.x + a.width, b.x + b.width);
  const int bottom = std::max(a.y + a.height, b.y + b.height);
  return {left, top, right - left, bottom - top};
}

}  // namespace

void ChangeHistory::Record(uint64_t look, std::vector<ScreenRect> changed, ScreenRect drawnOver) {
  looks.push_back({look, std::move(changed), drawnOver});
  while (looks.size() > depth) looks.pop_front();
}

bool ChangeHistory::LatestUnchanged() const {
  if (looks.size() < 2) return false;
  const Look& latest = looks.back();
  const Look& before = looks[looks.size() - 2];
  return latest.changed.empty() && latest.drawnOver == before.drawnOver;
}

std::optional<std::vector<ScreenRect>> ChangeHistory::NeededSince(uint64_t since) const {
  const auto first = std::find_if(looks.begin(), looks.end(),
                                  [since](const Look& look) { return look.number == since; });
  if (first == looks.end()) return std::nullopt;
  std::vector<ScreenRect> needed;
  // Only the old look's own overlay counts, since later ones were never drawn on that picture. For
  // the latest look this is all there is to read.
  if (!IsEmpty(first->drawnOver)) needed.push_back(first->drawnOver);
  for (auto look = first + 1; look != looks.end(); ++look) {
    needed.insert(needed.end(), look->changed.begin(), look->changed.end());
  }
  return needed;
}

ScreenRect ClipToArea(const ScreenRect& r, int width, int height) {
  // 64-bit sums: X rectangles reach 65535 beyond a 16-bit origin.
  const int64_t left = std::max<int64_t>(r.x, 0);
  const int64_t top = std::max<int64_t>(r.y, 0);
  const int64_t right = std::min<int64_t>(int64_t{r.x} + r.width, width);
  const int64_t bottom = std::min<int64_t>(int64_t{r.y} + r.height, height);
  if (right <= left || bottom <= top) return {};
  return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
          static_cast<int>(bottom - top)};
}

std::vector<ScreenRect> CoverInBands(std::vector<ScreenRect> parts, size_t maxBands) {
  std::erase_if(parts, IsEmpty);
  std::sort(parts.begin(), parts.end(),
            [](const ScreenRect& a, const ScreenRect& b) { return a.y < b.y; });
  std::vector<ScreenRect> bands;
  for (const ScreenRect& part : parts) {
    // Sorted by top row, a part can only meet the last band. Rows 0 to 9 and a part starting at
    // row 10 touch, so they join, whatever their columns.
    if (!bands.empty() && part.y <= bands.back().y + bands.back().height) {
      bands.back() = Join(bands.back(), part);
    } else {
      bands.push_back(part);
    }
  }
  // A limit of 0 counts as 1. With gaps of 5 and 20 rows between three bands and a limit of 2, the
  // first two join.
  while (bands.size() > std::max<size_t>(maxBands, 1)) {
    size_t closest = 0;
    int smallestGap = 0;
    for (size_t i = 0; i + 1 < bands.size(); ++i) {
      const int gap = bands[i + 1].y - (bands[i].y + bands[i].height);
      if (i == 0 || gap < smallestGap) {
        closest = i;
        smallestGap = gap;
      }
    }
    bands[closest] = Join(bands[closest], bands[closest + 1]);
    bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(closest) + 1);
  }
  return bands;
}

}  // namespace platform::screen
