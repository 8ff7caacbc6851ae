/*
 * Reads rectangles of the X root window and turns them into bottom-up frame rows. Open chooses the
 * screen, its pixel layout and the way to read, and the reads rely on what it stored. GrabRows
 * clips a rectangle to the screen, gets the pixels through Fetch and converts them row by row,
 * while ReadInto and CopyPartInto skip the conversion and leave the top row first. The screen size
 * is a cached value, re-read after a failed read. Shared reads for grabs and CopyPartInto land in
 * one segment, so each image must be used up before the next fetch.
 */
#include "platform/screen/screen_reader.h"

#include <xcb/shm.h>

#include <algorithm>
#include <cstring>

namespace platform::screen {

namespace {

// Depth, storage size and colour masks must all agree, because the row converters work on fixed
// bit positions. A depth 24 screen that packs pixels into 24 bits, or one with red and blue
// swapped, gets nullopt.
std::optional<SourceLayout> LayoutOf(int depth, int bitsPerPixel, const xcb_visualtype_t& visual) {
  const auto masks = [&](uint32_t r, uint32_t g, uint32_t b) {
    return visual.red_mask == r && visual.green_mask == g && visual.blue_mask == b;
  };
  if ((depth == 24 || depth == 32) && bitsPerPixel == 32 && masks(0xff0000, 0xff00, 0xff))
    return SourceLayout::kBgrx32;
  if (depth == 16 && bitsPerPixel == 16 && masks(0xf800, 0x07e0, 0x001f))
    return SourceLayout::kRgb565;
  if (depth == 15 && bitsPerPixel == 16 && masks(0x7c00, 0x03e0, 0x001f))
    return SourceLayout::kRgb555;
  return std::nullopt;
}

// Visuals are listed under their depth, hence the nested walk. The result points into the
// connection's setup data and is valid only as long as that connection.
const xcb_visualtype_t* FindVisual(const xcb_screen_t* screen, xcb_visualid_t id) {
  for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem;
       xcb_depth_next(&depths)) {
    for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
         xcb_visualtype_next(&visuals)) {
      if (visuals.data->visual_id == id) return visuals.data;
    }
  }
  return nullptr;
}

}  // namespace

ScreenReader::~ScreenReader() = default;

bool ScreenReader::Open(const char* displayName, Transfer transfer) {
  int screenNumber = 0;
  // Held in a local until the screen is found, so a failed Open leaves an earlier connection and
  // its state untouched.
  XcbConnection opened(xcb_connect(displayName, &screenNumber));
  if (!opened || xcb_connection_has_error(opened.get())) return false;

  const xcb_setup_t* setup = xcb_get_setup(opened.get());
  auto screens = xcb_setup_roots_iterator(setup);
  // The server's screens form a list without an index, so the wanted one is reached by stepping:
  // display ":0.1" gives screenNumber 1 and one step. A number past the end leaves rem at 0.
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return false;
  const xcb_screen_t* screen = screens.data;

  // The segment is attached through the old connection, which the next assignment closes, so it
  // has to be detached first.
  shm.Release();
  connection = std::move(opened);
  root = screen->root;
  screenWidth = screen->width_in_pixels;
  screenHeight = screen->height_in_pixels;
  // ReadScreenFormat can fail before it assigns layout, which would leave the value of an earlier
  // Open in place. Open still succeeds; the empty layout makes GrabRows refuse.
  if (!ReadScreenFormat(setup, screen)) layout.reset();

  shmUsable = false;
  if (transfer == Transfer::kSharedMemoryWhenPossible) {
    // This only tells that the server knows the extension. Whether it can attach our memory shows
    // at the first Reserve in FetchShared, which clears shmUsable on failure. The reply belongs to
    // XCB's cache and must not be freed.
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection.get(), &xcb_shm_id);
    shmUsable = extension != nullptr && extension->present;
  }
  return true;
}

bool ScreenReader::ReadScreenFormat(const xcb_setup_t* setup, const xcb_screen_t* screen) {
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  const xcb_format_t* format = nullptr;
  for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem;
       xcb_format_next(&formats)) {
    // Formats are keyed by depth and tell how wide a pixel is stored, which may be more than the
    // depth: depth 24 is commonly kept in 32 bits.
    if (formats.data->depth == screen->root_depth) format = formats.data;
  }
  const xcb_visualtype_t* visual = FindVisual(screen, screen->root_visual);
  if (format == nullptr || visual == nullptr) return false;
  sourceBitsPerPixel = format->bits_per_pixel;
  scanlinePad = format->scanline_pad;
  layout = LayoutOf(screen->root_depth, format->bits_per_pixel, *visual);
  return layout.has_value();
}

int ScreenReader::FrameBitsPerPixel() const {
  return layout ? screen::FrameBitsPerPixel(*layout) : 0;
}

// Rounds up in whole 32-bit words: 3 pixels at 16 bits are 48 bits, (48 + 31) / 32 gives 2 words,
// so 8 bytes. A negative width would turn into a huge size in the cast.
size_t ScreenReader::MinimumStride(int width, int frameBitsPerPixel) {
  return (static_cast<size_t>(width) * frameBitsPerPixel + 31) / 32 * 4;
}

// Length of a row as the server sends it. The pad is counted in bits: 5 pixels at 16 bits are 80
// bits, padded to 96 with a pad of 32, so 12 bytes.
size_t ScreenReader::SourceStride(int width) const {
  const size_t bits = static_cast<size_t>(width) * sourceBitsPerPixel;
  return (bits + scanlinePad - 1) / scanlinePad * scanlinePad / 8;
}

// The size in the connection setup dates from the moment of connecting and does not follow a
// resize, so the root window's geometry is asked for. This waits for the server; on failure the
// old size stays.
bool ScreenReader::RefreshScreenSize() {
  XcbPtr<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(connection.get(), xcb_get_geometry(connection.get(), root), nullptr));
  if (!geometry) return false;
  screenWidth = geometry->width;
  screenHeight = geometry->height;
  return true;
}

// The image only borrows the segment's memory. A refused segment switches shared memory off until
// the next Open, whereas a failed read leaves it on, since the rectangle may merely have left the
// screen.
bool ScreenReader::FetchShared(int x, int y, int width, int height, SourceImage* image) {
  const size_t stride = SourceStride(width);
  const size_t bytes = stride * static_cast<size_t>(height);
  if (!shm.Reserve(connection.get(), bytes)) {
    // The server cannot share memory with us (typically a remote display).
    shmUsable = false;
    return false;
  }
  xcb_generic_error_t* rawError = nullptr;
  XcbPtr<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
      connection.get(),
      xcb_shm_get_image(connection.get(), root, static_cast<int16_t>(x), static_cast<int16_t>(y),
                        static_cast<uint16_t>(width), static_cast<uint16_t>(height), ~0u,
                        XCB_IMAGE_FORMAT_Z_PIXMAP, shm.id(), 0),
      &rawError));
  XcbPtr<xcb_generic_error_t> error(rawError);
  // The server's byte count is held against the stride computed here, so that no row is later
  // taken from beyond what was written.
  if (!reply || error || reply->size < bytes) return false;
  image->pixels = shm.data();
  image->stride = stride;
  return true;
}

// With a pad of at most 32 bits, 32-bit rows need no padding, so the server's rows match
// MinimumStride(width, 32). A pad of 64 would make 3 pixels take 16 bytes instead of 12.
bool ScreenReader::CanReadIntoSegments() const {
  return connection && shmUsable && layout == SourceLayout::kBgrx32 && sourceBitsPerPixel == 32 &&
         scanlinePad <= 32;
}

// The sums are 64-bit so that large coordinates cannot overflow. Touching the edge counts as
// inside: on a screen 1920 wide, x 1900 with width 20 fits and width 21 does not.
bool ScreenReader::IsOnScreen(int rootX, int rootY, int width, int height) const {
  return rootX >= 0 && rootY >= 0 && width > 0 && height > 0 &&
         static_cast<int64_t>(rootX) + width <= screenWidth &&
         static_cast<int64_t>(rootY) + height <= screenHeight;
}

bool ScreenReader::ReserveSegment(ShmSegment& segment, size_t bytes) {
  return connection && segment.Reserve(connection.get(), bytes);
}

bool ScreenReader::ReadInto(ShmSegment& segment, size_t offset, int rootX, int rootY, int width,
                            int height) {
  if (!CanReadIntoSegments() || !IsOnScreen(rootX, rootY, width, height)) return false;
  const size_t bytes = MinimumStride(width, 32) * static_cast<size_t>(height);
  // The offset is checked before the subtraction, which would otherwise wrap around; adding offset
  // and bytes instead could overflow.
  if (segment.data() == nullptr || offset > segment.size() || segment.size() - offset < bytes) {
    return false;
  }
  xcb_generic_error_t* rawError = nullptr;
  XcbPtr<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
      connection.get(),
      xcb_shm_get_image(connection.get(), root, static_cast<int16_t>(rootX),
                        static_cast<int16_t>(rootY), static_cast<uint16_t>(width),
                        static_cast<uint16_t>(height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment.id(),
                        static_cast<uint32_t>(offset)),
      &rawError));
  XcbPtr<xcb_generic_error_t> error(rawError);
  if (reply && !error && reply->size >= bytes) return true;
  // The screen may have shrunk since its size was read: the next look sees the new size.
  if (!xcb_connection_has_error(connection.get())) RefreshScreenSize();
  return false;
}

bool ScreenReader::CopyPartInto(uint8_t* dst, size_t dstStride, int rootX, int rootY, int width,
                                int height) {
  if (!CanReadIntoSegments() || !IsOnScreen(rootX, rootY, width, height)) return false;
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  if (dst == nullptr || dstStride < rowBytes) return false;
  SourceImage image;
  if (!FetchShared(rootX, rootY, width, height, &image)) {
    // A refused segment ends up here too; shmUsable is then off, and later calls stop at the first
    // check.
    if (!xcb_connection_has_error(connection.get())) RefreshScreenSize();
    return false;
  }
  for (int y = 0; y < height; ++y) {
    std::memcpy(dst + static_cast<size_t>(y) * dstStride,
                image.pixels + static_cast<size_t>(y) * image.stride, rowBytes);
  }
  return true;
}

bool ScreenReader::FetchPlain(int x, int y, int width, int height, SourceImage* image) {
  xcb_generic_error_t* rawError = nullptr;
  XcbPtr<xcb_get_image_reply_t> reply(xcb_get_image_reply(
      connection.get(),
      xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(x),
                    static_cast<int16_t>(y), static_cast<uint16_t>(width),
                    static_cast<uint16_t>(height), ~0u),
      &rawError));
  XcbPtr<xcb_generic_error_t> error(rawError);
  const size_t stride = SourceStride(width);
  if (!reply || error) return false;
  // A reply shorter than the computed rows is refused, as the converter would read past its end.
  if (static_cast<size_t>(xcb_get_image_data_length(reply.get())) < stride * height) return false;
  image->pixels = xcb_get_image_data(reply.get());
  image->stride = stride;
  // Only ownership moves; the reply stays at the same address, so the pixel pointer taken above
  // remains valid.
  image->plainReply = std::move(reply);
  return true;
}

bool ScreenReader::Fetch(int x, int y, int width, int height, SourceImage* image) {
  // A failed shared read is retried as a plain request within the same call, so the caller sees a
  // failure only when both ways fail.
  if (shmUsable && FetchShared(x, y, width, height, image)) return true;
  return FetchPlain(x, y, width, height, image);
}

bool ScreenReader::Grab(int rootX, int rootY, int width, int height, uint8_t* dst,
                        size_t dstStride) {
  return GrabRows(rootX, rootY, width, height, dst, dstStride, true);
}

bool ScreenReader::GrabPart(int rootX, int rootY, int width, int height, uint8_t* dst,
                            size_t dstStride) {
  return GrabRows(rootX, rootY, width, height, dst, dstStride, false);
}

bool ScreenReader::GrabRows(int rootX, int rootY, int width, int height, uint8_t* dst,
                            size_t dstStride, bool clearRowEnds) {
  if (!connection || !layout || dst == nullptr || width <= 0 || height <= 0) return false;
  const int bitsPerPixel = screen::FrameBitsPerPixel(*layout);
  const size_t pixelBytes = bitsPerPixel / 8;
  const size_t rowBytes = static_cast<size_t>(width) * pixelBytes;
  if (dstStride < rowBytes) return false;

  // X coordinates are 16-bit: a rectangle beyond that range is off-screen anyway.
  const int64_t rectRight = static_cast<int64_t>(rootX) + width;
  const int64_t rectBottom = static_cast<int64_t>(rootY) + height;

  SourceImage source;
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    left = std::max<int64_t>(rootX, 0);
    top = std::max<int64_t>(rootY, 0);
    right = std::min<int64_t>(rectRight, screenWidth);
    bottom = std::min<int64_t>(rectBottom, screenHeight);
    // Leaves source.pixels null, which is how the code after the loop recognises this case.
    if (right <= left || bottom <= top) break;  // wholly off-screen: all black
    if (Fetch(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
              static_cast<int>(bottom - top), &source)) {
      break;
    }
    // The screen may have been resized since we read its size; read it again
    // and clip afresh once.
    if (xcb_connection_has_error(connection.get()) || attempt == 1 || !RefreshScreenSize())
      return false;
  }

  const bool anyOnScreen = source.pixels != nullptr;
  const int onScreenTop = anyOnScreen ? static_cast<int>(top - rootY) : 0;
  const int onScreenBottom = anyOnScreen ? static_cast<int>(bottom - rootY) : 0;
  // Example: rootX -10 and width 100 on a wide screen clip to left 0 and right 90, giving 10 black
  // pixels, 90 from the screen and 0 black on the right.
  const int blackLeft = anyOnScreen ? static_cast<int>(left - rootX) : width;
  const int onScreenWidth = anyOnScreen ? static_cast<int>(right - left) : 0;
  const int blackRight = width - blackLeft - onScreenWidth;

  // One pass: each destination row is written once, bottom row of the rectangle first.
  for (int row = 0; row < height; ++row) {
    // Counts from the rectangle's top, while row counts through dst: at height 3, rows 0, 1 and 2
    // take y 2, 1 and 0.
    const int y = height - 1 - row;
    uint8_t* out = dst + static_cast<size_t>(row) * dstStride;
    if (y < onScreenTop || y >= onScreenBottom) {
      FillBlack(bitsPerPixel, out, width);
    } else {
      FillBlack(bitsPerPixel, out, blackLeft);
      ConvertRow(*layout, source.pixels + static_cast<size_t>(y - onScreenTop) * source.stride,
                 out + blackLeft * pixelBytes, onScreenWidth);
      FillBlack(bitsPerPixel, out + (blackLeft + onScreenWidth) * pixelBytes, blackRight);
    }
    if (clearRowEnds) std::memset(out + rowBytes, 0, dstStride - rowBytes);
  }
  return true;
}

bool ScreenReader::QueryPointer(int* rootX, int* rootY) {
  if (!connection) return false;
  XcbPtr<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(
      connection.get(), xcb_query_pointer(connection.get(), root), nullptr));
  // On another screen the coordinates would not refer to this root window, so the outputs stay
  // unset.
  if (!reply || !reply->same_screen) return false;
  *rootX = reply->root_x;
  *rootY = reply->root_y;
  return true;
}

bool ScreenReader::WindowOrigin(uint32_t window, int* rootX, int* rootY) {
  if (!connection) return false;
  xcb_generic_error_t* rawError = nullptr;
  // Translates the window's own (0, 0) into root coordinates.
  XcbPtr<xcb_translate_coordinates_reply_t> reply(xcb_translate_coordinates_reply(
      connection.get(), xcb_translate_coordinates(connection.get(), window, root, 0, 0),
      &rawError));
  XcbPtr<xcb_generic_error_t> error(rawError);
  if (!reply || error) return false;
  *rootX = reply->dst_x;
  *rootY = reply->dst_y;
  return true;
}

bool ScreenReader::WindowOriginAndPointer(uint32_t window, int* rootX, int* rootY,
                                          bool* pointerKnown, int* pointerX, int* pointerY) {
  *pointerKnown = false;
  if (!connection) return false;
  xcb_connection_t* c = connection.get();
  // XCB sends requests without waiting, so issuing both before the first reply call costs one
  // round trip instead of two.
  const auto place = xcb_translate_coordinates(c, window, root, 0, 0);
  const bool withPointer = pointerX != nullptr && pointerY != nullptr;
  xcb_query_pointer_cookie_t pointer{};
  if (withPointer) pointer = xcb_query_pointer(c, root);

  xcb_generic_error_t* rawError = nullptr;
  XcbPtr<xcb_translate_coordinates_reply_t> placeReply(
      xcb_translate_coordinates_reply(c, place, &rawError));
  XcbPtr<xcb_generic_error_t> error(rawError);
  // Collected even when the window turned out not to exist; otherwise the unclaimed reply would
  // stay queued in the connection. The pointer may therefore be known although the method returns
  // false.
  if (withPointer) {
    XcbPtr<xcb_query_pointer_reply_t> pointerReply(xcb_query_pointer_reply(c, pointer, nullptr));
    if (pointerReply && pointerReply->same_screen) {
      *pointerKnown = true;
      *pointerX = pointerReply->root_x;
      *pointerY = pointerReply->root_y;
    }
  }
  if (!placeReply || error) return false;
  *rootX = placeReply->dst_x;
  *rootY = placeReply->dst_y;
  return true;
}

}  // namespace platform::screen
