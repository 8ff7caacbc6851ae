/*
 * Paints a row of sunken text parts along the bottom of the parent, and stays there by watching
 * the parent's resize events. `edges`, `texts` and `toolTips` run in parallel with one entry per
 * part, and SetParts resizes them together. PartRect turns edges into rectangles for both painting
 * and tooltips, so the part hovered is the part seen.
 */
#include "platform/ui/status_bar.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>

namespace platform::ui {

StatusBar::StatusBar(QWidget* parent) : QWidget(parent) {
  // The parent must not be null: it is used here at once, and FollowParent reads its size.
  parent->installEventFilter(this);
  FollowParent();
}

void StatusBar::FollowParent() {
  // A font 16 pixels high gives a bar of 23, which starts at y = 277 in a parent 300 high.
  const int height = fontMetrics().height() + 7;
  setGeometry(0, parentWidget()->height() - height, parentWidget()->width(), height);
}

bool StatusBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) FollowParent();
  return QWidget::eventFilter(watched, event);
}

void StatusBar::SetParts(std::vector<int> rightEdges) {
  // An empty list becomes one part across the whole width.
  if (rightEdges.empty()) rightEdges.push_back(-1);
  edges = std::move(rightEdges);
  // Parts that remain keep their text and tooltip; added ones start empty.
  texts.resize(edges.size());
  toolTips.resize(edges.size());
  update();
}

void StatusBar::SetText(int part, const QString& text) {
  if (part < 0 || part >= PartCount()) return;
  texts[part] = text;
  update();
}

void StatusBar::SetToolTip(int part, const QString& text) {
  if (part >= 0 && part < PartCount()) toolTips[part] = text;
}

QString StatusBar::ToolTip(int part) const {
  return part >= 0 && part < PartCount() ? toolTips[part] : QString();
}

bool StatusBar::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  for (int part = 0; part < PartCount(); ++part) {
    if (PartRect(part).contains(help->pos()) && !toolTips[part].isEmpty()) {
      QToolTip::showText(help->globalPos(), toolTips[part], this, PartRect(part));
      return true;
    }
  }
  // Over a part without a tooltip, one still up from its neighbour is taken down.
  QToolTip::hideText();
  event->ignore();
  return true;
}

QString StatusBar::Text(int part) const {
  return part >= 0 && part < PartCount() ? texts[part] : QString();
}

QRect StatusBar::PartRect(int part) const {
  if (part < 0 || part >= PartCount()) return QRect();
  // Edges {100, 250, -1} in a bar 400 wide give x from 0 to 99, 100 to 249 and 250 to 399.
  const int left = part == 0 ? 0 : (edges[part - 1] < 0 ? width() : edges[part - 1]);
  const int right = edges[part] < 0 ? width() : edges[part];
  // QRect's corner points are inclusive, hence the - 1. In a bar 200 wide that last part has left
  // 250 and right 200; the maximum makes its width 0 rather than negative.
  return QRect(QPoint(left, 0), QPoint(std::max(left, right) - 1, height() - 1));
}

void StatusBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  for (int part = 0; part < PartCount(); ++part) {
    // The 2 pixels taken off the right separate neighbouring frames; a part no wider than that is
    // skipped.
    const QRect box = PartRect(part).adjusted(0, 2, -2, 0);
    if (box.width() <= 0) continue;
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.rect = box;
    frame.lineWidth = 1;
    frame.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_Frame, &frame, &painter, this);
    // A text wider than its part (a long file name) is shortened in the middle.
    const QRect textBox = box.adjusted(3, 0, -2, 0);
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(texts[part], Qt::ElideMiddle, textBox.width()));
  }
}

}  // namespace platform::ui
