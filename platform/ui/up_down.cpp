/*
 * Steps a number by one and keeps an optional edit in line with it. The arrow buttons and, when
 * asked for, the edit's Up and Down keys all end in Step(), which takes over a typed number,
 * moves, writes the result back and then calls onStep. SetPos() writes to the edit too but does
 * not call onStep.
 */
#include "platform/ui/up_down.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

namespace platform::ui {

// Gives false and leaves *value alone for empty text, trailing letters or a number too big for
// long long: " +12 " gives 12, "12a" fails.
bool ParsePlainInteger(const QString& text, long long* value) {
  bool ok = false;
  const long long parsed = text.trimmed().toLongLong(&ok, 10);
  if (ok) *value = parsed;
  return ok;
}

UpDown::UpDown(QWidget* parent)
    : QWidget(parent), upButton(new QToolButton(this)), downButton(new QToolButton(this)) {
  for (QToolButton* button : {upButton, downButton}) {
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
  }
  upButton->setArrowType(Qt::UpArrow);
  downButton->setArrowType(Qt::DownArrow);
  connect(upButton, &QToolButton::clicked, this, [this] { Step(true); });
  connect(downButton, &QToolButton::clicked, this, [this] { Step(false); });
}

void UpDown::resizeEvent(QResizeEvent*) {
  const int half = height() / 2;
  upButton->setGeometry(0, 0, width(), half);
  downButton->setGeometry(0, half, width(), height() - half);
}

void UpDown::SetBuddy(QLineEdit* buddy_, bool writeNumber_, bool arrowKeys) {
  if (buddy) buddy->removeEventFilter(this);
  buddy = buddy_;
  writeNumber = writeNumber_;
  if (buddy && arrowKeys) buddy->installEventFilter(this);
}

int UpDown::Clamp(int value) const {
  // std::clamp needs the smaller end first, and the range may run backwards.
  return std::clamp(value, std::min(lowerEnd, upperEnd), std::max(lowerEnd, upperEnd));
}

void UpDown::SetRange(int lower, int upper) {
  lowerEnd = lower;
  upperEnd = upper;
  // The edit keeps its old text until the next SetPos() or Step().
  position = Clamp(position);
}

void UpDown::SetPos(int pos) {
  position = Clamp(pos);
  ShowInBuddy();
}

void UpDown::ShowInBuddy() {
  if (buddy && writeNumber) buddy->setText(QString::number(position));
}

void UpDown::Step(bool up) {
  // The edit may have been typed into since the last step.
  long long typed = 0;
  if (buddy && writeNumber && ParsePlainInteger(buddy->text(), &typed)) {
    // Compared as long long, so a typed 5000000000 is brought into range before it is narrowed to
    // int.
    const long long low = std::min(lowerEnd, upperEnd);
    const long long high = std::max(lowerEnd, upperEnd);
    position = static_cast<int>(std::clamp(typed, low, high));
  }
  // With lower 100 and upper 0, up gives -1: from 40 to 39.
  const int direction = (upperEnd >= lowerEnd) == up ? 1 : -1;
  if (lowerEnd != upperEnd) position = Clamp(position + direction);
  ShowInBuddy();
  if (onStep) onStep();
}

bool UpDown::eventFilter(QObject* watched, QEvent* event) {
  // The event type is looked at first: the buddy sends events while it is
  // being destroyed, when it may no longer be taken for an edit.
  if (event->type() == QEvent::KeyPress && isEnabled() && watched == buddy.get()) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      Step(key == Qt::Key_Up);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace platform::ui
