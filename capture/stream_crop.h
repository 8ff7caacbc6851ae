#pragma once

#include <QRect>
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/frame_image.h"
#include "platform/pipewire/latest_frame.h"

namespace glimmerbox {

// How a screen-cast stream lies on the X root: the monitor it shows, as a
// rectangle in root coordinates (the desktop's logical units, which XWayland's
// root uses), and the stream's size in pixels. A scaled monitor streams more
// pixels than it has logical units.
struct StreamPlacement {
  QRect monitor;
  QSize streamPixels;
};

// The placement from what the desktop said of the stream: its position and
// logical size when given, else the X root's size at the origin.
StreamPlacement PlaceStream(const QPoint* position, const QSize* logicalSize, QSize streamPixels,
                            QSize rootSize);

// For each column and row of the hole (in root coordinates, one output pixel
// per root pixel), the stream column or row whose pixel centre lies under it,
// or -1 where the hole leaves the monitor.
struct CropMap {
  std::vector<int> columns;
  std::vector<int> rows;
};
CropMap MapHoleIntoStream(const QRect& hole, const StreamPlacement& placement);

// Copies the crop of a top-down stream picture into bottom-up 32-bit rows
// (blue, green, red, 0xFF), black where the map says -1. The output has the
// map's size; `dstStride` is at least four bytes per column.
void CopyCrop(const platform::pipewire::StreamPicture& picture, const CropMap& map, uint8_t* dst,
              size_t dstStride);

// The pointer's place in the hole, from its place in the stream; false when it
// is outside the hole (edges counted inside, as on X11).
bool PointerInHole(const platform::pipewire::StreamPointer& pointer, const QRect& hole,
                   const StreamPlacement& placement, int* x, int* y);

// Sizes `frame` for a hole of `width` x `height` as a 32-bit bottom-up DIB;
// false (and no pixels) when there is no room.
bool SizeFrame(FrameImage& frame, int width, int height);

// Turns the newest picture of a stream into the hole's frame on each tick.
// A stream sends nothing while the screen is still, so a tick without a new
// picture crops the last one again. Used by one ticking thread at a time.
class StreamCropper {
 public:
  // Fills `frame` with the hole (root coordinates) cut from the newest picture
  // of `frames`, the arrow drawn at the stream's pointer when asked. Without a
  // picture yet the frame is black. With `mayRepeat`, a fill that would give
  // what the one before gave leaves the frame as it was. False only when there
  // is no room.
  bool Fill(const platform::pipewire::LatestFrame& frames, const QRect& hole,
            const QPoint* position, const QSize* logicalSize, QSize rootSize, bool drawPointer,
            bool mayRepeat, FrameImage& frame);
  // The last Fill's picture was the one before's: the same stream picture,
  // hole and pointer.
  bool Repeated() const { return repeated; }

 private:
  struct Look {
    uint64_t sequence = 0;
    QRect hole;
    bool pointerDrawn = false;
    int pointerX = 0, pointerY = 0;
    bool operator==(const Look&) const = default;
  };
  CropMap map;
  QRect mappedHole;
  StreamPlacement mappedPlacement;
  Look last;
  bool filledBefore = false;
  bool repeated = false;
};

}  // namespace glimmerbox
