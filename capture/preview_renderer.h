#pragma once

#include <QImage>
#include <QRect>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/formats/bitmap_info.h"

namespace glimmerbox {

// Where a w x h frame lands in a W x H box: centred, proportions kept, in
// integer arithmetic truncated toward zero.
QRect PreviewFit(int w, int h, int boxWidth, int boxHeight);

// Scales a DIB (16, 24 or 32 bits; bottom-up, or top-down for a negative
// height; the fourth byte of 32-bit pixels is ignored) upright into `target` of `image`,
// by dropping or repeating rows and columns (no smoothing).
void StretchDibNearest(const platform::BitmapInfoHeader& header, const uint8_t* pixels,
                       QImage& image, const QRect& target);

// The picture the preview box shows: its inside, black at first. Any thread
// may draw into it; the box paints it on the GUI thread when it has changed.
class PreviewPicture {
 public:
  // Runs `draw` on the picture under its lock and marks it changed. Any thread.
  // The change request runs when this change finds none waiting to be taken.
  template <typename Draw>
  void Modify(Draw&& draw) {
    std::lock_guard guard(pictureLock);
    draw(picture);
    allBlack = false;
    MarkChangedLocked();
  }
  // Fills the picture black, unless it is all black already: a box switched
  // off is blacked out on every tick, and repainting it then would cost the
  // toolkit and the X server a picture each time for nothing. Any thread.
  void Blacken();
  // Called on the drawing thread, under the picture's lock, when a change
  // arrives while no earlier one waits to be taken: a box uses it to schedule
  // one repaint on the GUI thread instead of looking for changes on a timer.
  // Set and cleared on the GUI thread.
  void SetChangeRequest(std::function<void()> request) {
    std::lock_guard guard(pictureLock);
    changeRequest = std::move(request);
  }
  // Runs `use` on the picture under its lock. Any thread.
  template <typename Use>
  void Read(Use&& use) {
    std::lock_guard guard(pictureLock);
    use(static_cast<const QImage&>(picture));
  }
  // Whether it was drawn into since the last call. GUI thread.
  bool TakeChange() { return changed.exchange(false, std::memory_order_acquire); }
  // Gives the picture the box's inside size; a new size starts black. GUI thread.
  void Resize(QSize inside);
  // Counts the times the picture was started afresh by Resize. Any thread.
  uint64_t Resizes() const { return resizes.load(std::memory_order_acquire); }

 private:
  void MarkChangedLocked() {
    if (!changed.exchange(true, std::memory_order_acq_rel) && changeRequest) changeRequest();
  }

  // Guards `picture`, which drawing threads fill and the GUI thread paints and resizes.
  std::mutex pictureLock;
  QImage picture;
  bool allBlack = true;                 // guarded by pictureLock: nothing drawn since the last fill
  std::function<void()> changeRequest;  // guarded by pictureLock
  std::atomic<bool> changed{false};     // set by any thread, taken by the GUI thread
  std::atomic<uint64_t> resizes{0};     // counted on the GUI thread, read by any
};

// Draws grabbed frames into the preview picture, or blacks it out. Called from the
// timer thread during recording and from the GUI thread otherwise; `window`
// and `enabled` are set on the GUI thread only.
class PreviewRenderer {
 public:
  void SetWindow(PreviewPicture* box);  // GUI thread
  void SetEnabled(bool on);             // GUI thread
  void Clear();                         // GUI thread
  // The ticking thread: timer while recording, GUI for a still outside it.
  bool Draw(const uint8_t* pixels, const platform::BitmapInfoHeader& info);
  // Whether the box lacks the latest frame: it is on, and was given, switched
  // on, cleared or resized since a frame was last drawn. The ticking thread.
  bool NeedsFrame() const;
  // For a tick whose picture is the one before: blacks the box out when it is
  // off and otherwise leaves it as it is. The ticking thread.
  bool KeepPicture();

 private:
  // Written on the GUI thread, read by the drawing thread.
  std::atomic<PreviewPicture*> window{nullptr};
  std::atomic<bool> enabled{false};
  // Set by whatever leaves the box without the latest frame (any thread);
  // cleared by the ticking thread when it draws one.
  std::atomic<bool> stale{true};
  uint64_t drawnAtResizes = 0;  // the ticking thread's own
};

}  // namespace glimmerbox
