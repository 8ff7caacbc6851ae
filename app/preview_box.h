#pragma once

#include <QFrame>

#include "capture/preview_renderer.h"

namespace glimmerbox {

// The preview box: a sunken frame whose inside shows its picture (black at
// first). The engine draws into the picture from any thread; the box paints
// it on the GUI thread: a new picture queues one repaint there, so that no
// other thread calls into the toolkit and an unchanged picture costs nothing.
class PreviewBox : public QFrame {
 public:
  explicit PreviewBox(QWidget* parent = nullptr);
  ~PreviewBox() override;
  // Puts the box at `rect` of its parent and sizes the picture to its inside
  // at once, so that pictures drawn before the box is first shown already fit.
  void Place(const QRect& rect);

  PreviewPicture& picture() { return picture_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void RepaintWhenChanged();

  PreviewPicture picture_;
};

}  // namespace glimmerbox
