#pragma once

#include <QString>
#include <QWidget>
#include <vector>

namespace platform::ui {

// A bar along the bottom edge of its parent, split into parts that end at
// fixed right edges in pixels; an edge of -1 reaches the parent's right edge.
class StatusBar : public QWidget {
 public:
  explicit StatusBar(QWidget* parent);

  void SetParts(std::vector<int> rightEdges);
  int PartCount() const { return static_cast<int>(edges.size()); }
  void SetText(int part, const QString& text);
  QString Text(int part) const;
  // Shown while the pointer rests on the part (empty: none).
  void SetToolTip(int part, const QString& text);
  QString ToolTip(int part) const;
  QRect PartRect(int part) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void FollowParent();

  std::vector<int> edges{-1};
  std::vector<QString> texts{QString()};
  std::vector<QString> toolTips{QString()};
};

}  // namespace platform::ui
