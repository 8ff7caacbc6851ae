#pragma once

#include <QImage>
#include <QRect>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/formats/bitmap_info.h"

namespace glimmerbox {

// Where a w x h frame lands in a W x H box: centred, proportions kept, in
// integer arithmetic truncated toward zero.
QRect PreviewFit(int w, int h, int boxWidth, int boxHeight);

// Scales a bottom-up DIB (16, 24 or 32 bits) upright into `target` of `image`,
// by dropping or repeating rows and columns (no smoothing).
void StretchDibNearest(const platform::BitmapInfoHeader& header, const uint8_t* pixels,
                       QImage& image, const QRect& target);

// The picture the preview box shows: its inside, black at first. Any thread
// may draw into it; the box paints it on the GUI thread when it has changed.
class PreviewPicture {
 public:
  // Runs `draw` on the picture under its lock and marks it changed. Any thread.
  template <typename Draw>
  void Modify(Draw&& draw) {
    {
      std::lock_guard guard(pictureLock);
      draw(picture);
    }
    changed.store(true, std::memory_order_release);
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

 private:
  // Guards `picture`, which drawing threads fill and the GUI thread paints and resizes.
  std::mutex pictureLock;
  QImage picture;
  std::atomic<bool> changed{false};  // set by any thread, taken by the GUI thread
};

// Draws grabbed frames into the preview picture, or blacks it out. Called from the
// timer thread during recording and from the GUI thread otherwise; `window`
// and `enabled` are set on the GUI thread only.
class PreviewRenderer {
 public:
  bool SetWindow(PreviewPicture* box);  // GUI thread
  bool SetEnabled(bool on);             // GUI thread
  bool Clear();                         // GUI thread
  // The ticking thread: timer while recording, GUI for a still outside it.
  bool Draw(const uint8_t* pixels, const platform::BitmapInfoHeader& info);

 private:
  // Written on the GUI thread, read by the drawing thread.
  std::atomic<PreviewPicture*> window{nullptr};
  std::atomic<bool> enabled{false};
};

}  // namespace glimmerbox
