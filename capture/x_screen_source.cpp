#include "capture/x_screen_source.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "platform/screen/arrow_pointer.h"

namespace glimmerbox {

namespace {

using platform::screen::ScreenRect;

// Enough looks to cover every buffer the frame queue can hold at 60 frames a
// second, and the one the writer keeps.
constexpr size_t kLooksKept = 64;
// Reads per partial grab; beyond that, neighbouring parts are read as one.
constexpr size_t kMostReadsPerGrab = 4;

// Numbers every look of every source, so that a frame's picture number never
// matches a look of another source.
uint64_t NextLook() {
  static std::atomic<uint64_t> looks{0};
  return looks.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool WholeGrabsForced() {
  const char* value = std::getenv("GLIMMERBOX_WHOLE_GRABS");
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

}  // namespace

XScreenSource::XScreenSource(CaptureArea& area)
    : area(area),
      windowId(area.NativeWindowId()),
      watchWanted(!WholeGrabsForced()),
      history(kLooksKept) {}

bool XScreenSource::Connect() {
  if (reader.IsOpen()) return true;
  if (connectTried) return false;
  connectTried = true;
  if (!reader.Open()) return false;
  // A server without DAMAGE or XFIXES: every grab reads the whole hole.
  if (watchWanted) watch.Open();
  return true;
}

void XScreenSource::ClipChanges(int left, int top, int width, int height,
                                std::vector<ScreenRect>* changed) const {
  changed->clear();
  for (const ScreenRect& r : taken) {
    const ScreenRect inHole =
        platform::screen::ClipToArea({r.x - left, r.y - top, r.width, r.height}, width, height);
    if (inHole.width > 0) changed->push_back(inHole);
  }
}

bool XScreenSource::GrabParts(const std::vector<ScreenRect>& needed, int left, int top,
                              FrameImage& frame) {
  const int height = frame.header().biHeight;
  const size_t stride = platform::DibStride(frame.header().biWidth, frame.header().biBitCount);
  const size_t pixelBytes = frame.header().biBitCount / 8;
  for (const ScreenRect& part : platform::screen::CoverInBands(needed, kMostReadsPerGrab)) {
    // Bottom-up rows: the part's bottom row is the frame's row height - y - h.
    uint8_t* first = frame.pixels + static_cast<size_t>(height - part.y - part.height) * stride +
                     static_cast<size_t>(part.x) * pixelBytes;
    if (!reader.GrabPart(left + part.x, top + part.y, part.width, part.height, first, stride)) {
      return false;
    }
  }
  return true;
}

void XScreenSource::AcceptTopDownFrames(bool accept) {
  // Frames read into segments of their own need no frame-sized segment of
  // the reader's: the one a bottom-up read left (such as the grab that told
  // the movie its format) is given back, and a narrow band read later
  // reserves only its own size.
  if (accept && !topDownAccepted) reader.ReleaseOwnSegment();
  topDownAccepted = accept;
}

void XScreenSource::PrepareFrame(FrameImage& frame) {
  if (!topDownAccepted || !reader.CanReadIntoSegments() || lastHole.width <= 0 ||
      lastHole.height <= 0) {
    return;
  }
  const uint32_t size =
      platform::DibStride(lastHole.width, 32) * static_cast<uint32_t>(lastHole.height);
  if (frame.segment && frame.capacity >= size) return;
  auto segment = std::make_unique<platform::screen::ShmSegment>(
      platform::screen::ShmSegment::OurAccess::kReadWrite);
  if (!reader.ReserveSegment(*segment, size)) return;
  // A new segment's pages are made and zeroed at their first touch, which
  // left to the server's first read into it, inside a tick, made the tick
  // late (20-25 ms for a 3840x2160 frame). The server touches them now, with
  // a read of the hole; this process maps them when it first reads the frame.
  if (!reader.ReadInto(*segment, 0, lastHole.x, lastHole.y, lastHole.width, lastHole.height)) {
    return;
  }
  frame.FreePixels();
  frame.pixels = segment->writableData();
  frame.capacity = size;
  frame.segment = std::move(segment);
}

bool XScreenSource::GrabFrame(FrameImage& frame, bool drawPointer) {
  Grab(frame, drawPointer, false);
  return true;
}

GrabResult XScreenSource::GrabChangedFrame(FrameImage& frame, bool drawPointer) {
  return Grab(frame, drawPointer, true);
}

GrabResult XScreenSource::Grab(FrameImage& frame, bool drawPointer, bool mayRepeat) {
  if (!Connect()) return GrabResult::kFilled;
  const std::optional<HoleLook> hole = LookAtHole(drawPointer);
  if (!hole) return GrabResult::kFilled;
  if (hole->changesKnown && mayRepeat && history.LatestUnchanged()) return GrabResult::kUnchanged;
  if (topDownAccepted) {
    if (FillTopDown(*hole, frame)) return GrabResult::kFilled;
    // Read as below instead, the whole hole: this frame's older picture is gone.
    frame.picture = 0;
  }
  FillBottomUp(*hole, frame);
  return GrabResult::kFilled;
}

std::optional<XScreenSource::HoleLook> XScreenSource::LookAtHole(bool drawPointer) {
  HoleLook hole;
  hole.bitsPerPixel = reader.FrameBitsPerPixel();
  // The hole as the server has it: in device pixels, which on a scaled
  // desktop are more than the window's own.
  const QRect deviceHole = area.DeviceHoleRect();
  hole.width = deviceHole.width();
  hole.height = deviceHole.height();
  // Changes are taken before the picture is read: whatever is drawn after the
  // take is in the next one, whether or not this read already shows it. The
  // take, the window's place and the pointer are asked for together: one wait
  // for all three answers. The server knows where the window is; the
  // toolkit's idea of it can be stale under a window manager.
  const bool asked = watch.IsOpen() && watch.AskChanges();
  int windowX = 0, windowY = 0, px = 0, py = 0;
  bool pointerKnown = false;
  const bool placed =
      reader.WindowOriginAndPointer(windowId, &windowX, &windowY, &pointerKnown,
                                    drawPointer ? &px : nullptr, drawPointer ? &py : nullptr);
  hole.changesKnown = asked && watch.AwaitChanges(&taken);
  // Palette screens and a hole without area leave the frame as it was.
  if (hole.bitsPerPixel == 0 || hole.width <= 0 || hole.height <= 0 || !placed) {
    history.Reset();  // the next look cannot be compared with this one
    return std::nullopt;
  }
  hole.left = windowX + deviceHole.x();
  hole.top = windowY + deviceHole.y();
  std::vector<ScreenRect> changed;
  if (hole.changesKnown) ClipChanges(hole.left, hole.top, hole.width, hole.height, &changed);
  const ScreenRect holeOnRoot{hole.left, hole.top, hole.width, hole.height};
  if (!hole.changesKnown || holeOnRoot != lastHole || hole.bitsPerPixel != lastBitsPerPixel) {
    // Nothing older can be brought up to date: the hole moved or was resized,
    // or what was drawn is not known.
    history.Reset();
    lastHole = holeOnRoot;
    lastBitsPerPixel = hole.bitsPerPixel;
  }

  // The arrow's hot spot is its top-left corner; it is drawn when the pointer
  // lies inside the hole, edges included.
  hole.arrowShown = drawPointer && pointerKnown && px >= hole.left &&
                    px <= hole.left + hole.width && py >= hole.top && py <= hole.top + hole.height;
  hole.arrowX = px - hole.left;
  hole.arrowY = py - hole.top;
  // What the arrow covers (nothing when its hot spot is on the far edges).
  hole.arrowRect = hole.arrowShown ? platform::screen::ClipToArea(
                                         {hole.arrowX, hole.arrowY, platform::screen::kArrowWidth,
                                          platform::screen::kArrowHeight},
                                         hole.width, hole.height)
                                   : ScreenRect{};

  hole.look = NextLook();
  if (hole.changesKnown) history.Record(hole.look, std::move(changed), hole.arrowRect);
  return hole;
}

bool XScreenSource::FillTopDown(const HoleLook& hole, FrameImage& frame) {
  const auto needed = frame.picture != 0 && hole.changesKnown
                          ? history.NeededSince(frame.picture)
                          : std::optional<std::vector<ScreenRect>>{};
  if (!GrabTopDown(needed, hole.left, hole.top, hole.width, hole.height, frame)) return false;
  if (hole.arrowShown) {
    platform::screen::DrawArrowTopDown(frame.pixels, hole.width, hole.height,
                                       platform::DibStride(hole.width, 32), 32, hole.arrowX,
                                       hole.arrowY);
  }
  frame.changes = RowsChangedSinceLastHandedOut(hole.look, hole.arrowRect, hole.changesKnown);
  if (hole.changesKnown) frame.picture = hole.look;
  return true;
}

void XScreenSource::FillBottomUp(const HoleLook& hole, FrameImage& frame) {
  const uint16_t bitsPerPixel = static_cast<uint16_t>(hole.bitsPerPixel);
  const uint32_t stride = platform::DibStride(hole.width, bitsPerPixel);
  const uint32_t size = stride * static_cast<uint32_t>(hole.height);
  const platform::BitmapInfoHeader header =
      platform::DibHeader(hole.width, hole.height, bitsPerPixel);
  // An older picture is of use only in a buffer of the same layout.
  const platform::BitmapInfoHeader& held = frame.header();
  if (held.biWidth != header.biWidth || held.biHeight != header.biHeight ||
      held.biBitCount != header.biBitCount || frame.segment) {
    frame.picture = 0;
  }
  frame.info.bmiHeader = header;
  // No room: the frame keeps no pixels, and the writers skip it.
  if (!frame.ReserveHeap(size)) return;

  const auto needed = frame.picture != 0 && hole.changesKnown
                          ? history.NeededSince(frame.picture)
                          : std::optional<std::vector<ScreenRect>>{};
  frame.picture = 0;
  const bool read =
      needed ? GrabParts(*needed, hole.left, hole.top, frame)
             : reader.Grab(hole.left, hole.top, hole.width, hole.height, frame.pixels, stride);
  if (!read) {
    std::memset(frame.pixels, 0, frame.capacity);  // a failed read gives a black frame
    // The next look must count as a change and read everything.
    history.Reset();
    return;
  }
  if (hole.arrowShown) {
    platform::screen::DrawArrow(frame.pixels, hole.width, hole.height, stride, hole.bitsPerPixel,
                                hole.arrowX, hole.arrowY);
  }
  if (hole.changesKnown) frame.picture = hole.look;
}

platform::ChangedRows XScreenSource::RowsChangedSinceLastHandedOut(uint64_t look,
                                                                   const ScreenRect& arrow,
                                                                   bool changesKnown) {
  platform::ChangedRows rows;
  const uint64_t since = std::exchange(lastTopDownLook, changesKnown ? look : 0);
  if (!changesKnown) return rows;
  rows.picture = look;
  std::optional<std::vector<ScreenRect>> parts =
      since != 0 ? history.NeededSince(since) : std::nullopt;
  if (!parts) return rows;  // every row: the history does not reach back
  rows.since = since;
  // What changed under the hole, the arrow drawn over the earlier picture
  // (in `parts`) and the arrow drawn over this one.
  if (arrow.width > 0 && arrow.height > 0) parts->push_back(arrow);
  for (const ScreenRect& band :
       platform::screen::CoverInBands(std::move(*parts), kMostReadsPerGrab)) {
    rows.spans.push_back(platform::RowSpan{band.y, band.height});
  }
  return rows;
}

bool XScreenSource::GrabTopDown(const std::optional<std::vector<ScreenRect>>& needed, int left,
                                int top, int width, int height, FrameImage& frame) {
  // Holes partly off the screen (black there) and screens of other layouts
  // go the converting way.
  if (!reader.CanReadIntoSegments() || !reader.IsOnScreen(left, top, width, height)) return false;
  const uint32_t stride = platform::DibStride(width, 32);
  const uint32_t size = stride * static_cast<uint32_t>(height);
  const platform::BitmapInfoHeader header = platform::DibHeader(width, -height, 32);
  const platform::BitmapInfoHeader& held = frame.header();
  const bool sameLayout = frame.segment && held.biWidth == header.biWidth &&
                          held.biHeight == header.biHeight && held.biBitCount == 32;
  if (!frame.segment || frame.capacity < size) {
    auto segment = std::make_unique<platform::screen::ShmSegment>(
        platform::screen::ShmSegment::OurAccess::kReadWrite);
    if (!reader.ReserveSegment(*segment, size)) return false;
    frame.FreePixels();
    frame.pixels = segment->writableData();
    frame.capacity = size;
    frame.segment = std::move(segment);
  }
  frame.info.bmiHeader = header;
  const bool partial = needed && sameLayout && frame.picture != 0;
  frame.picture = 0;
  if (!partial) return reader.ReadInto(*frame.segment, 0, left, top, width, height);
  // The server writes whole rows of a segment: a band at most half the hole's
  // width is read into the reader's own segment and its rows copied into
  // place (a small copy), a wider one is read across the full width in place.
  for (const ScreenRect& band : platform::screen::CoverInBands(*needed, kMostReadsPerGrab)) {
    const bool read =
        band.width * 2 <= width
            ? reader.CopyPartInto(frame.pixels + static_cast<size_t>(band.y) * stride +
                                      static_cast<size_t>(band.x) * 4,
                                  stride, left + band.x, top + band.y, band.width, band.height)
            : reader.ReadInto(*frame.segment, static_cast<size_t>(band.y) * stride, left,
                              top + band.y, width, band.height);
    if (!read) return false;
  }
  return true;
}

}  // namespace glimmerbox
