#pragma once

#include <QFrame>

#include "sound/meter_canvas.h"

namespace glimmerbox {

// A sound level bar on the screen: a sunken grey frame whose inside shows the
// latest picture that the level meters published to its canvas. The meters
// may publish from the sound thread; the widget paints only on the GUI thread.
class LevelBarWidget : public QFrame {
 public:
  explicit LevelBarWidget(QWidget* parent = nullptr);
  ~LevelBarWidget() override;

  MeterCanvas* canvas() { return &canvas_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  MeterCanvas canvas_;
};

}  // namespace glimmerbox
