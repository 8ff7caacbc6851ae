#pragma once

#include <string>

#include "capture/frame_image.h"

namespace glimmerbox {

// What a tick's grab gave.
enum class GrabResult {
  kFilled,     // the frame holds the tick's picture
  kUnchanged,  // the picture is the previous grab's; the frame was left as it was
};

// Where a tick's picture comes from: the screen under the capture area's hole,
// read by whatever the desktop allows (the X server directly, or a screen-cast
// stream handed over by the desktop).
//
// Threads: Prepare runs on the GUI thread while nothing grabs; GrabFrame and
// GrabChangedFrame (and AcceptTopDownFrames) run on the GUI thread or on the
// timer thread, never on both at once; Lost on any thread.
class ScreenSource {
 public:
  virtual ~ScreenSource() = default;

  // Fills `frame` with the picture under the hole as bottom-up rows, with the
  // arrow pointer drawn in when asked. Always reports success; a screen that
  // cannot be read leaves the frame as it was, or black.
  virtual bool GrabFrame(FrameImage& frame, bool drawPointer) = 0;

  // As GrabFrame, but a source that can tell may answer kUnchanged, without
  // reading anything, when the picture (pointer included when drawn) is the
  // same as at its previous grab. Sources that cannot tell always fill.
  virtual GrabResult GrabChangedFrame(FrameImage& frame, bool drawPointer) {
    GrabFrame(frame, drawPointer);
    return GrabResult::kFilled;
  }

  // Whether the next grabs may fill frames without a copy of their own: rows
  // as the screen holds them, top row first (negative biHeight), 32 bits with
  // a fourth byte that means nothing. Only for frames that go whole through a
  // conversion ignoring that byte (an encoder's planes), never for stills or
  // stored pixels. Sources that cannot always give bottom-up frames. Called
  // on the thread that grabs.
  virtual void AcceptTopDownFrames(bool accept) { (void)accept; }

  // Gets `frame` ready for a later grab into it: a source that reads into
  // memory of its own making (a segment shared with the X server) makes it
  // now and has its pages made, so that no tick pays for a new frame's pages.
  // Called on the thread that grabs, between grabs.
  virtual void PrepareFrame(FrameImage& frame) { (void)frame; }

  // The rate the next frames will be grabbed at (0: no rate, a still); a
  // source that is sent pictures asks for no more than that. GUI thread,
  // while nothing grabs.
  virtual void SetFrameRate(unsigned framesPerSecond) { (void)framesPerSecond; }

  // Makes the screen readable before a movie or a still needs it; the first
  // call may ask the user. False, with `why` set for the user (empty when
  // there is nothing to tell, as when the program is closing), when the
  // screen cannot be read.
  virtual bool Prepare(std::string& why) {
    (void)why;
    return true;
  }
  // The screen can no longer be read (the desktop ended what it handed over);
  // grabs repeat the last picture until the next Prepare.
  virtual bool Lost() const { return false; }
};

}  // namespace glimmerbox
