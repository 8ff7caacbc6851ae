#pragma once

#include <QFrame>
#include <QTimer>
#include <cstdint>

#include "sound/meter_canvas.h"

namespace glimmerbox {

// A sound level bar on the screen: a sunken grey frame whose inside shows the
// latest picture that the level meters published to its canvas. The meters
// may publish from the sound thread; the widget looks for a new picture on
// the GUI thread and paints only there, so no Qt object is touched from the
// sound thread.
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
  QTimer watch;
  uint64_t paintedSerial = 0;
};

}  // namespace glimmerbox
