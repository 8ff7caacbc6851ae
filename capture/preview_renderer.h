#pragma once

#include <QFrame>
#include <QImage>
#include <QRect>
#include <QTimer>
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

// The preview box: a sunken frame whose inside shows the last picture drawn
// into it (black at first). Any thread may draw into its picture; only the GUI
// thread paints it, on a short timer that looks for a new picture (so no other
// thread calls into the toolkit).
class PreviewBox : public QFrame {
 public:
  explicit PreviewBox(QWidget* parent = nullptr);
  // Puts the box at `rect` of its parent and sizes the picture to its inside
  // at once, so that pictures drawn before the box is first shown already fit.
  void Place(const QRect& rect);

  // Runs `draw` on the box's picture under its lock, then asks the GUI thread
  // to show it. Safe from any thread.
  template <typename Draw>
  void Modify(Draw&& draw) {
    {
      std::lock_guard guard(pictureLock);
      draw(picture);
    }
    RequestRepaint();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void RequestRepaint() { changed.store(true, std::memory_order_release); }

  void RepaintWhenChanged();
  void ResizePicture();

  std::mutex pictureLock;
  QImage picture;  // the box's inside, within the edge
  std::atomic<bool> changed{false};
  QTimer watch;
};

// Draws grabbed frames into the preview box, or blacks it out. Called from the
// timer thread during recording and from the GUI thread otherwise; `window`
// and `enabled` are set on the GUI thread only.
class PreviewRenderer {
 public:
  bool SetWindow(PreviewBox* box);
  bool SetEnabled(bool on);
  bool Clear();
  bool Draw(const uint8_t* pixels, const platform::BitmapInfoHeader& info);

 private:
  std::atomic<PreviewBox*> window{nullptr};
  std::atomic<bool> enabled{false};
};

}  // namespace glimmerbox
