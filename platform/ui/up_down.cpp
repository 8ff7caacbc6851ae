/*
 * Steps a number from arrow buttons or from the Up and Down keys of a buddy edit. Both routes end
 * in Step, which takes over a typed number, moves by one inside the range, writes the result back
 * and then calls the step handler. SetPos also clamps and writes, but does not call the handler.
 */
#include "platform/ui/up_down.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

namespace platform::ui {

bool ParsePlainInteger(const QString& text, long long* value) {
  bool ok = false;
  // toLongLong fails on empty text, stray characters and overflow; the output then keeps its old
  // value.
  const long long parsed = text.trimmed().toLongLong(&ok, 10);
  if (ok) *value = parsed;
  return ok;
}

UpDown::UpDown(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  for (QToolButton* button : {up_, down_}) {
    // A held button repeats clicked, and so Step. Refusing focus leaves the keyboard in the edit
    // while the arrows are used.
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
  }
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  connect(up_, &QToolButton::clicked, this, [this] { Step(true); });
  connect(down_, &QToolButton::clicked, this, [this] { Step(false); });
}

void UpDown::resizeEvent(QResizeEvent*) {
  const int half = height() / 2;
  up_->setGeometry(0, 0, width(), half);
  // The lower button takes the odd pixel: a height of 15 splits into 7 and 8.
  down_->setGeometry(0, half, width(), height() - half);
}

void UpDown::SetBuddy(QLineEdit* buddy, bool writeNumber, bool arrowKeys) {
  // The old buddy must stop sending its keys here. buddy_ is a QPointer, so it is null if that
  // edit has been destroyed.
  if (buddy_) buddy_->removeEventFilter(this);
  buddy_ = buddy;
  writeNumber_ = writeNumber;
  if (buddy_ && arrowKeys) buddy_->installEventFilter(this);
}

int UpDown::Clamp(int value) const {
  // std::clamp needs its bounds in order, but a range may run downwards, with lower_ above upper_.
  return std::clamp(value, std::min(lower_, upper_), std::max(lower_, upper_));
}

void UpDown::SetRange(int lower, int upper) {
  lower_ = lower;
  upper_ = upper;
  // The buddy's text is not rewritten here; it follows at the next SetPos or Step.
  pos_ = Clamp(pos_);
}

void UpDown::SetPos(int pos) {
  pos_ = Clamp(pos);
  ShowInBuddy();
}

void UpDown::ShowInBuddy() {
  if (buddy_ && writeNumber_) buddy_->setText(QString::number(pos_));
}

void UpDown::Step(bool up) {
  // The edit may have been typed into since the last step.
  long long typed = 0;
  if (buddy_ && writeNumber_ && ParsePlainInteger(buddy_->text(), &typed)) {
    const long long low = std::min(lower_, upper_);
    const long long high = std::max(lower_, upper_);
    // Clamping before narrowing keeps a huge typed number from being cut to an unrelated int. With
    // a range of 0 to 100, typing 250 and stepping down gives 99.
    pos_ = static_cast<int>(std::clamp(typed, low, high));
  }
  // In a reversed range such as lower 10 and upper 0, up means -1.
  const int direction = (upper_ >= lower_) == up ? 1 : -1;
  if (lower_ != upper_) pos_ = Clamp(pos_ + direction);
  ShowInBuddy();
  if (onStep_) onStep_();
}

bool UpDown::eventFilter(QObject* watched, QEvent* event) {
  // The event type is looked at first: the buddy sends events while it is
  // being destroyed, when it may no longer be taken for an edit.
  if (event->type() == QEvent::KeyPress && isEnabled() && watched == buddy_.get()) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      Step(key == Qt::Key_Up);
      // The key is consumed, so the edit does not act on it as well.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace platform::ui
