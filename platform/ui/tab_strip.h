#pragma once

#include <QTabBar>
#include <functional>

namespace platform::ui {

// A tab control: a row of tabs over a frame that fills the rest of the
// control's rectangle, where the owner places the pages (as siblings above
// it). The owner may refuse a change of tab: before a change takes effect the
// leaving handler is asked about the tab being left; when it says no, the
// selection jumps back there and the entered handler is not called.
class TabStrip : public QTabBar {
 public:
  explicit TabStrip(QWidget* parent);

  void OnLeaving(std::function<bool(int leaving)> handler) { onLeaving = std::move(handler); }
  void OnEntered(std::function<void(int entered)> handler) { onEntered = std::move(handler); }
  // Selects a tab without asking or telling the handlers.
  void SetCurrent(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Changed(int index);
  // The row of tabs from the strip's top left, and the frame below it drawn
  // inside `clip`.
  QRect TabRow() const;
  void DrawFrame(const QRect& row, const QRect& clip);

  std::function<bool(int)> onLeaving;
  std::function<void(int)> onEntered;
  int current = -1;
};

}  // namespace platform::ui
