/*
 * Cuts the part of a screen-cast picture that lies under the capture hole and writes it as a
 * bottom-up 32-bit frame. StreamCropper::Fill places the stream on the root, maps the hole's
 * columns and rows to stream indices, copies through that map and draws the arrow last, over the
 * copied pixels. It keeps the map until the hole or the placement changes, and remembers what the
 * last fill showed so that a matching tick can skip the copy.
 */
#include "capture/stream_crop.h"

#include <cstdlib>
#include <cstring>

#include "platform/formats/bitmap_info.h"
#include "platform/screen/arrow_pointer.h"

namespace glimmerbox {

namespace {

using platform::pipewire::PixelOrder;
using platform::pipewire::StreamPicture;
using platform::pipewire::StreamPointer;

// Rounds toward negative infinity, where plain division truncates toward zero. Without it a point
// just left of the monitor would land on index 0 instead of outside: -1 / 2 is 0, but FloorDiv
// gives -1.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The stream index under each root coordinate from `first` on: the pixel whose
// centre (first + i + 1/2) falls in it, scaled from `logical` units to `pixels`.
std::vector<int> MapAxis(int first, int count, int origin, int logical, int pixels) {
  std::vector<int> map(static_cast<size_t>(count > 0 ? count : 0), -1);
  if (logical <= 0 || pixels <= 0) return map;
  for (int i = 0; i < count; ++i) {
    // Doubled so that the half in the pixel centre stays an integer. With 1920 logical units
    // streamed as 2880 pixels and origin 0, coordinate 1 gives 3 * 2880 / 3840, which floors to
    // index 2.
    const int64_t twiceCentre = 2 * (static_cast<int64_t>(first) + i - origin) + 1;
    const int64_t index = FloorDiv(twiceCentre * pixels, 2 * static_cast<int64_t>(logical));
    if (index >= 0 && index < pixels) map[static_cast<size_t>(i)] = static_cast<int>(index);
  }
  return map;
}

uint32_t ToFramePixel(uint32_t value, PixelOrder order) {
  // Swaps the lowest and third bytes and keeps green in place: 0x00332211 leaves the function as
  // 0xFF112233.
  if (order == PixelOrder::kRgbx) {
    value = ((value & 0xFFu) << 16) | (value & 0xFF00u) | ((value >> 16) & 0xFFu);
  }
  return value | 0xFF000000u;
}

}  // namespace

StreamPlacement PlaceStream(const QPoint* position, const QSize* logicalSize, QSize streamPixels,
                            QSize rootSize) {
  const QPoint origin = position != nullptr ? *position : QPoint(0, 0);
  const QSize logical = logicalSize != nullptr && !logicalSize->isEmpty() ? *logicalSize : rootSize;
  return {QRect(origin, logical), streamPixels};
}

CropMap MapHoleIntoStream(const QRect& hole, const StreamPlacement& placement) {
  return {MapAxis(hole.x(), hole.width(), placement.monitor.x(), placement.monitor.width(),
                  placement.streamPixels.width()),
          MapAxis(hole.y(), hole.height(), placement.monitor.y(), placement.monitor.height(),
                  placement.streamPixels.height())};
}

void CopyCrop(const StreamPicture& picture, const CropMap& map, uint8_t* dst, size_t dstStride) {
  const size_t height = map.rows.size();
  const size_t width = map.columns.size();
  // At scale 1 the hole's columns on the monitor are one run of the stream's:
  // those rows are copied without looking each column up.
  size_t runStart = 0;
  while (runStart < width && map.columns[runStart] < 0) ++runStart;
  // The run grows while each index is one more than the last and inside the picture. Columns {-1,
  // -1, 0, 1, 2, -1} give runStart 2 and runEnd 5; on a monitor scaled by two, {1, 3, 5} stops
  // after one column.
  size_t runEnd = runStart;
  while (runEnd < width && map.columns[runEnd] >= 0 && map.columns[runEnd] < picture.width &&
         map.columns[runEnd] == map.columns[runStart] + static_cast<int>(runEnd - runStart)) {
    ++runEnd;
  }
  // Past the run there may be only unmapped columns, since the fast path blackens everything
  // there. A map with no mapped column has an empty run and takes the per-column loop.
  bool oneRun = runEnd > runStart;
  for (size_t x = runEnd; x < width && oneRun; ++x) oneRun = map.columns[x] < 0;
  const bool swapRedBlue = picture.order == PixelOrder::kRgbx;
  for (size_t y = 0; y < height; ++y) {
    // Bottom-up: the hole's top row is the frame's last.
    auto* out = reinterpret_cast<uint32_t*>(dst + dstStride * (height - 1 - y));
    const int row = map.rows[y];
    if (row < 0 || row >= picture.height) {
      std::memset(out, 0, width * 4);
      continue;
    }
    const uint8_t* in = picture.pixels.data() + picture.stride * static_cast<size_t>(row);
    if (oneRun) {
      std::memset(out, 0, runStart * 4);
      const uint8_t* from = in + static_cast<size_t>(map.columns[runStart]) * 4;
      for (size_t x = runStart; x < runEnd; ++x, from += 4) {
        uint32_t value;
        std::memcpy(&value, from, 4);
        out[x] = swapRedBlue ? ToFramePixel(value, PixelOrder::kRgbx) : (value | 0xFF000000u);
      }
      std::memset(out + runEnd, 0, (width - runEnd) * 4);
      continue;
    }
    for (size_t x = 0; x < width; ++x) {
      const int column = map.columns[x];
      if (column < 0 || column >= picture.width) {
        out[x] = 0;
        continue;
      }
      uint32_t value;
      std::memcpy(&value, in + static_cast<size_t>(column) * 4, 4);
      out[x] = ToFramePixel(value, picture.order);
    }
  }
}

// Writes x and y only when it returns true. A pointer at 300 in a 2880-pixel stream of a 1920-unit
// monitor at root 0 is at root 200, or 50 in a hole starting at 150.
bool PointerInHole(const StreamPointer& pointer, const QRect& hole,
                   const StreamPlacement& placement, int* x, int* y) {
  if (!pointer.known || !pointer.visible) return false;
  const QSize pixels = placement.streamPixels;
  // Also keeps the scaling below from dividing by zero.
  if (pixels.isEmpty()) return false;
  // Back from stream pixels to root coordinates.
  const int64_t rootX =
      placement.monitor.x() +
      FloorDiv(static_cast<int64_t>(pointer.x) * placement.monitor.width(), pixels.width());
  const int64_t rootY =
      placement.monitor.y() +
      FloorDiv(static_cast<int64_t>(pointer.y) * placement.monitor.height(), pixels.height());
  if (rootX < hole.x() || rootX > hole.x() + hole.width() || rootY < hole.y() ||
      rootY > hole.y() + hole.height()) {
    return false;
  }
  *x = static_cast<int>(rootX - hole.x());
  *y = static_cast<int>(rootY - hole.y());
  return true;
}

bool SizeFrame(FrameImage& frame, int width, int height) {
  const uint32_t stride = platform::DibStride(width, 32);
  const uint32_t size = stride * static_cast<uint32_t>(height);
  frame.info.bmiHeader = platform::DibHeader(width, height, 32);
  frame.picture = 0;  // this source brings no older picture up to date
  return frame.ReserveHeap(size);
}

bool StreamCropper::Fill(const platform::pipewire::LatestFrame& frames, const QRect& hole,
                         const QPoint* position, const QSize* logicalSize, QSize rootSize,
                         bool drawPointer, bool mayRepeat, FrameImage& frame) {
  // A hole without area leaves the frame as it was, as on X11.
  if (hole.width() <= 0 || hole.height() <= 0) {
    // Nothing was filled, so the next hole with area must not count as a repeat.
    repeated = false;
    filledBefore = false;
    return true;
  }
  const size_t stride = platform::DibStride(hole.width(), 32);
  Look look;
  look.hole = hole;
  bool roomy = true;
  // The returns inside leave only this callback; the outcome is sorted out after it, from look,
  // roomy and pictured.
  const bool pictured = frames.Read([&](const StreamPicture& picture, const StreamPointer& where) {
    const StreamPlacement placement =
        PlaceStream(position, logicalSize, QSize(picture.width, picture.height), rootSize);
    look.sequence = picture.sequence;
    look.pointerDrawn =
        drawPointer && PointerInHole(where, hole, placement, &look.pointerX, &look.pointerY);
    // The same picture, hole and pointer as last time: nothing need be copied.
    if (mayRepeat && filledBefore && look == last) return;
    if (!SizeFrame(frame, hole.width(), hole.height())) {
      roomy = false;
      return;
    }
    if (hole != mappedHole || placement.monitor != mappedPlacement.monitor ||
        placement.streamPixels != mappedPlacement.streamPixels) {
      map = MapHoleIntoStream(hole, placement);
      mappedHole = hole;
      mappedPlacement = placement;
    }
    CopyCrop(picture, map, frame.pixels, stride);
  });
  // Must be compared before last is overwritten. It is the same test as in the callback, so both
  // agree on whether the copy was skipped.
  repeated = filledBefore && look == last;
  last = look;
  filledBefore = true;
  if (!roomy) {
    // This frame holds nothing to repeat, so the next fill has to copy even if the look is the
    // same.
    filledBefore = false;
    return false;
  }
  // A caller that did not allow repeats gets a full copy, though Repeated still reports the match.
  if (mayRepeat && repeated) return true;
  if (!pictured) {
    if (!SizeFrame(frame, hole.width(), hole.height())) {
      filledBefore = false;
      return false;
    }
    std::memset(frame.pixels, 0, stride * static_cast<size_t>(hole.height()));
  }
  if (look.pointerDrawn) {
    platform::screen::DrawArrow(frame.pixels, hole.width(), hole.height(), stride, 32,
                                look.pointerX, look.pointerY);
  }
  return true;
}

}  // namespace glimmerbox
