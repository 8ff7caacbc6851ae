#pragma once

#include <QFrame>
#include <atomic>
#include <cstdint>

#include "sound/meter_canvas.h"

namespace glimmerbox {

// A sound level bar on the screen: a sunken grey frame whose inside shows the
// latest picture that the level meters published to its canvas. The meters
// may publish from the sound thread; a new picture queues one repaint on the
// GUI thread, which alone paints, so no Qt object is touched from the sound
// thread and a silent bar costs nothing.
class LevelBarWidget : public QFrame {
 public:
  explicit LevelBarWidget(QWidget* parent = nullptr);
  ~LevelBarWidget() override;

  MeterCanvas* canvas() { return &canvas_; }
  // Puts the bar at `rect` of its parent and tells the canvas its inside at
  // once, so that pictures made before the bar is first shown already fit.
  void Place(const QRect& rect);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void RepaintWhenPublished();

  MeterCanvas canvas_;
  std::atomic<bool> repaintQueued{
      false};  // set by the publishing thread, cleared on the GUI thread
  uint64_t paintedSerial = 0;
};

}  // namespace glimmerbox
