#pragma once

#include <QGroupBox>
#include <QString>

namespace platform::ui {

// A group box as the dialog tables are laid out for: the frame's top line runs
// through the middle of the caption's line, with the caption on it, so that
// controls placed a line below the box's top lie inside the frame. (A style
// draws a captioned QGroupBox with the caption above the frame, which puts the
// top line a whole caption height down, over such controls.) Without a
// caption it is the style's plain group box.
class GroupBox : public QGroupBox {
 public:
  GroupBox(const QString& caption, QWidget* parent);

  const QString& caption() const { return caption_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString caption_;
};

}  // namespace platform::ui
