#pragma once

#include <QPoint>
#include <QSize>
#include <memory>
#include <optional>
#include <string>

#include "capture/capture_area.h"
#include "capture/frame_image.h"
#include "capture/screen_source.h"
#include "capture/stream_crop.h"
#include "platform/pipewire/latest_frame.h"
#include "platform/pipewire/screen_cast_stream.h"
#include "platform/portal/screen_cast_portal.h"
#include "platform/screen/screen_reader.h"

namespace glimmerbox {

// Where the desktop's grant to read the screen is kept between runs (the
// portal's restore token). GUI thread.
class RestoreTokenStore {
 public:
  virtual ~RestoreTokenStore() = default;
  virtual std::string Load() = 0;
  virtual void Save(const std::string& token) = 0;
};

// Reads the screen under the capture area's hole from the desktop's
// screen-cast stream (Wayland desktops, through the ScreenCast portal and
// PipeWire). The capture window stays an X window of XWayland, so the hole's
// place comes from the X server as on X11; it is mapped into the stream of the
// monitor, scaled down where the monitor has more pixels than logical units,
// so the frame has the size the X server gives the hole. What lies off the
// monitor is black. The pointer is the stream's cursor position with our
// arrow drawn at it, or the X server's pointer where the desktop gives none.
//
// The desktop is asked at the first Prepare, not when the source is made;
// its restore token is kept in `tokens`, so later runs are not asked again.
//
// Threads: made, prepared and destroyed on the GUI thread; GrabFrame as the
// interface says; Lost on any thread. The stream's own thread keeps the newest
// picture. `area` and `tokens` must outlive the source.
class PortalScreenSource : public ScreenSource {
 public:
  PortalScreenSource(CaptureArea& area, RestoreTokenStore& tokens);
  ~PortalScreenSource() override;

  // Asks the stream for no more pictures a second than this (0: any).
  void SetFrameRate(unsigned framesPerSecond) override;
  bool Prepare(std::string& why) override;
  bool GrabFrame(FrameImage& frame, bool drawPointer) override;
  // Unchanged when the stream brought no new picture and its pointer did not
  // move since the previous grab, and the hole stayed where it was.
  GrabResult GrabChangedFrame(FrameImage& frame, bool drawPointer) override;
  bool Lost() const override;

 private:
  void Disconnect();
  GrabResult Grab(FrameImage& frame, bool drawPointer, bool mayRepeat);

  CaptureArea& area;
  RestoreTokenStore& tokens;
  uint32_t windowId = 0;  // read on the GUI thread at construction
  // Set by Prepare while nothing grabs; read by the grabs.
  std::unique_ptr<platform::portal::ScreenCastPortal> portal;
  std::unique_ptr<platform::pipewire::LatestFrame> frames;  // outlives the stream
  std::unique_ptr<platform::pipewire::ScreenCastStream> stream;
  std::optional<QPoint> monitorPosition;
  std::optional<QSize> monitorSize;
  bool pointerFromStream = false;
  unsigned frameRate = 0;
  // The grabbing thread's own (one at a time).
  platform::screen::ScreenReader reader;
  bool readerTried = false;
  StreamCropper cropper;
};

}  // namespace glimmerbox
