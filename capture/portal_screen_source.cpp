#include "capture/portal_screen_source.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/screen/arrow_pointer.h"
#include "resources/strings.h"

namespace glimmerbox {

namespace {
// The first picture follows the start within half a second on a desktop that
// draws in software; a stream that brings none in this time is not recorded
// (a black movie would be all it gave).
constexpr std::chrono::milliseconds kFirstPictureWait{3000};
constexpr uint32_t kCursorAsMetadata = 4;

using Portal = platform::portal::ScreenCastPortal;

const char* StepText(Portal::Step step) {
  switch (step) {
    case Portal::Step::kBus:
      return texts::kStepBus;
    case Portal::Step::kCreateSession:
      return texts::kStepCreateSession;
    case Portal::Step::kSelectSources:
      return texts::kStepSelectSources;
    case Portal::Step::kStart:
      return texts::kStepStart;
    case Portal::Step::kOpenPipeWireRemote:
      return texts::kStepPipeWire;
  }
  return "";
}

// What the user is told when the portal did not grant: a refusal, or what failed.
std::string RefusalText(Portal::Outcome outcome, const Portal& portal) {
  switch (outcome) {
    case Portal::Outcome::kGranted:
    case Portal::Outcome::kCancelled:  // the program is closing: nothing to tell
      return {};
    case Portal::Outcome::kRefused:
      return texts::kScreenShareRefused;
    case Portal::Outcome::kFailed:
      break;
  }
  const std::string& detail = portal.faultDetail();
  switch (portal.fault()) {
    case Portal::Fault::kNoPortal:
      return texts::Fill(texts::kScreenShareUnavailable, portal.failedStep() == Portal::Step::kBus
                                                             ? texts::kNoSessionBus
                                                             : texts::kNoPortal);
    case Portal::Fault::kNoAnswer:
      return texts::Fill(texts::kScreenShareFailed, StepText(portal.failedStep()),
                         texts::kPortalNoAnswer);
    case Portal::Fault::kWentAway:
      return texts::Fill(texts::kScreenShareFailed, StepText(portal.failedStep()),
                         texts::kPortalWentAway);
    case Portal::Fault::kBadAnswer:
      return texts::Fill(texts::kScreenShareFailed, StepText(portal.failedStep()),
                         texts::kPortalBadAnswer);
    case Portal::Fault::kFailed:
    case Portal::Fault::kError:
    case Portal::Fault::kNone:
      break;
  }
  return texts::Fill(texts::kScreenShareFailed, StepText(portal.failedStep()),
                     texts::Fill(texts::kPortalError, detail));
}
}  // namespace

PortalScreenSource::PortalScreenSource(CaptureArea& area, RestoreTokenStore& tokens)
    : area(area), tokens(tokens), windowId(area.NativeWindowId()) {}

PortalScreenSource::~PortalScreenSource() { Disconnect(); }

void PortalScreenSource::Disconnect() {
  stream.reset();  // stops the stream's thread before the pictures go
  frames.reset();
  portal.reset();  // closes the portal's session
}

bool PortalScreenSource::Lost() const {
  // Read while Prepare is not running, as the interface says.
  return stream != nullptr && stream->Ended();
}

void PortalScreenSource::SetFrameRate(unsigned framesPerSecond) {
  frameRate = framesPerSecond;
  if (stream != nullptr) stream->SetMaxFrameRate(frameRate);
}

bool PortalScreenSource::Prepare(std::string& why) {
  if (stream != nullptr && !stream->Ended()) return true;
  Disconnect();
  portal = std::make_unique<Portal>();
  platform::portal::ScreenCastGrant grant;
  const auto outcome = portal->Open(tokens.Load(), &grant);
  if (outcome != Portal::Outcome::kGranted) {
    std::fprintf(stderr, "Glimmerbox: screen cast: %s\n", portal->failure().c_str());
    why = RefusalText(outcome, *portal);
    portal.reset();
    return false;
  }
  // The desktop gives a new token with each grant; the old one is spent.
  tokens.Save(grant.restoreToken);
  monitorPosition.reset();
  monitorSize.reset();
  if (grant.position) monitorPosition = QPoint(grant.position->first, grant.position->second);
  if (grant.size) monitorSize = QSize(grant.size->first, grant.size->second);
  pointerFromStream = portal->cursorMode() == kCursorAsMetadata;
  frames = std::make_unique<platform::pipewire::LatestFrame>();
  stream = std::make_unique<platform::pipewire::ScreenCastStream>(*frames);
  if (!stream->Connect(grant.pipeWireFd, grant.node, frameRate)) {
    Disconnect();
    why = texts::Fill(texts::kScreenShareFailed, StepText(Portal::Step::kOpenPipeWireRemote),
                      texts::kNoStream);
    return false;
  }
  if (!frames->WaitForPicture(kFirstPictureWait)) {
    std::fprintf(stderr, "Glimmerbox: screen cast: no picture in %lld ms\n",
                 static_cast<long long>(kFirstPictureWait.count()));
    Disconnect();
    why = texts::kScreenShareNoPicture;
    return false;
  }
  return true;
}

bool PortalScreenSource::GrabFrame(FrameImage& frame, bool drawPointer) {
  Grab(frame, drawPointer, false);
  return true;
}

GrabResult PortalScreenSource::GrabChangedFrame(FrameImage& frame, bool drawPointer) {
  return Grab(frame, drawPointer, true);
}

GrabResult PortalScreenSource::Grab(FrameImage& frame, bool drawPointer, bool mayRepeat) {
  if (!reader.IsOpen()) {
    if (readerTried) return GrabResult::kFilled;
    readerTried = true;
    if (!reader.Open()) return GrabResult::kFilled;
  }
  const QRect deviceHole = area.DeviceHoleRect();
  if (deviceHole.width() <= 0 || deviceHole.height() <= 0) return GrabResult::kFilled;
  int left = 0, top = 0;
  // The server knows where the window is; the toolkit's idea of it can be stale.
  if (!reader.WindowOrigin(windowId, &left, &top)) return GrabResult::kFilled;
  const QRect hole(left + deviceHole.x(), top + deviceHole.y(), deviceHole.width(),
                   deviceHole.height());
  const QSize rootSize(reader.ScreenWidth(), reader.ScreenHeight());
  if (frames == nullptr) {
    // Not prepared: a black frame of the hole's size.
    SizeFrame(frame, hole.width(), hole.height());
    if (frame.pixels != nullptr) {
      std::memset(frame.pixels, 0, frame.capacity);
    }
    return GrabResult::kFilled;
  }
  const QPoint* position = monitorPosition ? &*monitorPosition : nullptr;
  const QSize* size = monitorSize ? &*monitorSize : nullptr;
  // The X server's pointer is not watched: with it drawn every grab fills.
  const bool pointerFromX = drawPointer && !pointerFromStream;
  if (!cropper.Fill(*frames, hole, position, size, rootSize, drawPointer && pointerFromStream,
                    mayRepeat && !pointerFromX, frame)) {
    return GrabResult::kFilled;
  }
  if (mayRepeat && !pointerFromX && cropper.Repeated()) return GrabResult::kUnchanged;
  if (pointerFromX) {
    // The desktop tells no pointer: the X server knows it over XWayland's windows.
    int px = 0, py = 0;
    if (reader.QueryPointer(&px, &py) && px >= hole.left() && px <= hole.left() + hole.width() &&
        py >= hole.top() && py <= hole.top() + hole.height()) {
      platform::screen::DrawArrow(frame.pixels, hole.width(), hole.height(),
                                  platform::DibStride(hole.width(), 32), 32, px - hole.left(),
                                  py - hole.top());
    }
  }
  return GrabResult::kFilled;
}

}  // namespace glimmerbox
