#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "capture/capture_area.h"
#include "capture/frame_image.h"
#include "capture/screen_source.h"
#include "platform/screen/change_history.h"
#include "platform/screen/damage_watch.h"
#include "platform/screen/screen_reader.h"

namespace glimmerbox {

// Reads the screen under the capture area's hole straight from the X server,
// through shared memory where it can. Where the server has the DAMAGE and
// XFIXES extensions it watches what is drawn, so that a tick where nothing
// under the hole changed reads nothing, and a buffer holding an older picture
// is brought up to date by reading only what changed since. Setting
// GLIMMERBOX_WHOLE_GRABS=1 in the environment turns that off: every grab reads
// the whole hole and counts as a change. Where top-down frames are welcome,
// the server writes the picture straight into the frame's own shared segment.
//
// Made on the GUI thread; GrabFrame and GrabChangedFrame as the interface
// says. The area must outlive the source.
class XScreenSource : public ScreenSource {
 public:
  explicit XScreenSource(CaptureArea& area);

  bool GrabFrame(FrameImage& frame, bool drawPointer) override;
  GrabResult GrabChangedFrame(FrameImage& frame, bool drawPointer) override;

  void AcceptTopDownFrames(bool accept) override;
  // Gives a frame without a segment of the hole's size one, its pages made
  // by a read of the hole, while top-down frames are taken (after a grab has
  // placed the hole).
  void PrepareFrame(FrameImage& frame) override;

  // Whether changes are being watched (after the first grab). The grabbing thread.
  bool WatchesChanges() const { return watch.IsOpen(); }

 private:
  // What one look at the screen found: the hole's place on the root and its
  // size and depth, whether what was drawn since the last look is known, and
  // where the arrow goes in the hole (when it is drawn).
  struct HoleLook {
    int left = 0, top = 0, width = 0, height = 0;
    int bitsPerPixel = 0;
    bool changesKnown = false;
    bool arrowShown = false;
    int arrowX = 0, arrowY = 0;
    platform::screen::ScreenRect arrowRect;
    uint64_t look = 0;  // its number in the change history
  };

  // A grab in three steps: look at the hole, then fill the frame from it,
  // top-down into the frame's shared segment when the movie takes that, else
  // bottom-up into its heap buffer.
  GrabResult Grab(FrameImage& frame, bool drawPointer, bool mayRepeat);
  // Asks the server where the hole is, what was drawn and where the pointer
  // is, and records the look in the history; nothing when there is nothing to
  // read (a palette screen, an empty hole, a window the server cannot place).
  std::optional<HoleLook> LookAtHole(bool drawPointer);
  // False when the hole cannot be read this way (the frame then undefined).
  bool FillTopDown(const HoleLook& hole, FrameImage& frame);
  void FillBottomUp(const HoleLook& hole, FrameImage& frame);
  bool Connect();
  // What the last take saw drawn under the hole (at `left`, `top` on the
  // root), in the hole's coordinates.
  void ClipChanges(int left, int top, int width, int height,
                   std::vector<platform::screen::ScreenRect>* changed) const;
  // Reads only `needed` (in the hole's coordinates) into a frame already
  // holding an older picture of the same hole; false when a read failed.
  bool GrabParts(const std::vector<platform::screen::ScreenRect>& needed, int left, int top,
                 FrameImage& frame);
  // Reads the hole (at `left`, `top` on the root) straight into the frame's
  // own shared segment as top-down rows, or only the rows of `needed` when the
  // frame holds an older picture. False, the frame then undefined, when the
  // hole is not wholly on the screen or the server cannot read this way.
  bool GrabTopDown(const std::optional<std::vector<platform::screen::ScreenRect>>& needed, int left,
                   int top, int width, int height, FrameImage& frame);
  // The rows of look `look` (with `arrow` drawn over it) that differ from the
  // top-down frame handed out before, as row bands; all rows when that is
  // not known. Notes `look` as the one handed out last.
  platform::ChangedRows RowsChangedSinceLastHandedOut(uint64_t look,
                                                      const platform::screen::ScreenRect& arrow,
                                                      bool changesKnown);

  CaptureArea& area;
  uint32_t windowId = 0;    // read on the GUI thread at construction
  bool watchWanted = true;  // read from the environment at construction
  bool topDownAccepted = false;
  // The grabbing thread's own (one at a time): its X connections, opened at the first grab.
  platform::screen::ScreenReader reader;
  platform::screen::DamageWatch watch;
  bool connectTried = false;
  platform::screen::ChangeHistory history;
  // The hole's place on the root at the previous look, and the frame depth.
  platform::screen::ScreenRect lastHole;
  int lastBitsPerPixel = 0;
  std::vector<platform::screen::ScreenRect> taken;  // the last take, reused from look to look
  uint64_t lastTopDownLook = 0;  // the look of the top-down frame handed out last; 0: none
};

}  // namespace glimmerbox
