#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/screen/pixel_rows.h"
#include "platform/screen/shm_segment.h"
#include "platform/screen/xcb_handles.h"

namespace platform::screen {

// Reads rectangles of the X screen into bottom-up frame rows, on a connection of
// its own (XCB connections are cheap, and a grabbing thread then never waits for
// another thread's requests). Use one object from one thread at a time.
//
// Pixels are read through MIT shared memory when the server offers it and
// accepts our segment, otherwise (a remote display, or when forced for tests)
// with plain GetImage requests.
class ScreenReader {
 public:
  enum class Transfer { kSharedMemoryWhenPossible, kPlainRequestsOnly };

  ScreenReader() = default;
  ~ScreenReader();
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;

  // Connects to `displayName` (nullptr: $DISPLAY) and reads the default screen's
  // pixel layout. False when the display cannot be reached. A screen whose pixels
  // are not supported still opens; FrameBitsPerPixel() then reads 0.
  bool Open(const char* displayName = nullptr,
            Transfer transfer = Transfer::kSharedMemoryWhenPossible);
  bool IsOpen() const { return connection != nullptr; }

  // 32 (blue, green, red, 0xFF) for depth 24/32 screens, 16 (5-5-5) for depth 16
  // and 15, 0 for screens we cannot read (palettes, unusual channel orders).
  int FrameBitsPerPixel() const;
  int ScreenWidth() const { return screenWidth; }
  int ScreenHeight() const { return screenHeight; }
  // True while grabs go through shared memory.
  bool UsesSharedMemory() const { return shmUsable; }

  // Bytes per stored frame row: the row rounded up to a multiple of 4.
  static size_t MinimumStride(int width, int frameBitsPerPixel);

  // Copies the screen rectangle at (rootX, rootY), width x height, into `dst`:
  // `height` rows of `dstStride` bytes, the bottom row of the rectangle first.
  // What lies outside the screen is black; the bytes after each row's pixels are
  // zero. False (dst then undefined) only for bad arguments, an unsupported
  // screen, or a connection that has failed.
  bool Grab(int rootX, int rootY, int width, int height, uint8_t* dst, size_t dstStride);
  // As Grab, but the rows are part of wider ones: `dst` points at the part's
  // first pixel in the bottom row, and nothing after each part is touched.
  bool GrabPart(int rootX, int rootY, int width, int height, uint8_t* dst, size_t dstStride);

  // Frames for an encoder may be read straight into a segment of their own
  // (see ReadInto): the screen is read through shared memory and its pixels
  // are 32-bit blue, green, red, X.
  bool CanReadIntoSegments() const;
  // Whether the rectangle lies wholly on the screen as last known.
  bool IsOnScreen(int rootX, int rootY, int width, int height) const;
  // Makes `segment` hold at least `bytes` and be attached to this reader's
  // connection. False when the server will not share it.
  bool ReserveSegment(ShmSegment& segment, size_t bytes);
  // Reads the rectangle, wholly on the screen, into `segment` at `offset` as
  // the server lays it out: top row first, MinimumStride(width, 32) bytes a
  // row, the fourth byte of each pixel undefined. No conversion, no copy.
  // False when it is not on the screen (re-read the size and fall back) or the
  // read failed.
  bool ReadInto(ShmSegment& segment, size_t offset, int rootX, int rootY, int width, int height);
  // As ReadInto, for a part of wider rows: the rectangle is read into this
  // reader's own segment and its rows copied to `dst`, `dstStride` bytes
  // apart, top row first. A small part costs the server far less than the
  // full-width rows ReadInto would need to land it in place.
  bool CopyPartInto(uint8_t* dst, size_t dstStride, int rootX, int rootY, int width, int height);
  // Gives back this reader's own segment (the one Grab, GrabPart and
  // CopyPartInto read through); the next of those reserves one of the size it
  // needs.
  void ReleaseOwnSegment() { shm.Release(); }

  // The pointer's position on the root window. False when it is on another
  // screen or the connection has failed.
  bool QueryPointer(int* rootX, int* rootY);

  // Where the top-left pixel of the window's inside lies on the root window.
  // False for a window that does not exist.
  bool WindowOrigin(uint32_t window, int* rootX, int* rootY);

  // WindowOrigin and, when `pointerX` is given, QueryPointer at once: both
  // requests are sent before either answer is awaited. False when the window
  // does not exist; `*pointerKnown` false when the pointer cannot be told.
  bool WindowOriginAndPointer(uint32_t window, int* rootX, int* rootY, bool* pointerKnown,
                              int* pointerX, int* pointerY);

 private:
  struct SourceImage {
    const uint8_t* pixels = nullptr;
    size_t stride = 0;
    XcbPtr<xcb_get_image_reply_t> plainReply;  // owns the pixels of a plain read
  };

  bool GrabRows(int rootX, int rootY, int width, int height, uint8_t* dst, size_t dstStride,
                bool clearRowEnds);
  bool ReadScreenFormat(const xcb_setup_t* setup, const xcb_screen_t* screen);
  bool RefreshScreenSize();
  size_t SourceStride(int width) const;
  bool FetchShared(int x, int y, int width, int height, SourceImage* image);
  bool FetchPlain(int x, int y, int width, int height, SourceImage* image);
  bool Fetch(int x, int y, int width, int height, SourceImage* image);

  XcbConnection connection;
  ShmSegment shm;  // declared after the connection, so it detaches first
  bool shmUsable = false;
  xcb_window_t root = 0;
  int screenWidth = 0;
  int screenHeight = 0;
  int sourceBitsPerPixel = 0;
  int scanlinePad = 32;
  std::optional<SourceLayout> layout;
};

}  // namespace platform::screen
