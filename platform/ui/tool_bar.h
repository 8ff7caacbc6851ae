#pragma once

#include <QPixmap>
#include <QToolBar>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QAction;

namespace platform::ui {

enum class ToolButtonStyle { kButton, kSeparator, kCheck };

struct ToolButton {
  int command = 0;
  int image = 0;  // index into the image strip
  ToolButtonStyle style = ToolButtonStyle::kButton;
};

// A row of 16 × 15 image buttons cut from one strip, each sending its command
// id when pressed, with a tooltip looked up by command id.
class ToolBar : public QToolBar {
 public:
  static constexpr int kImageWidth = 16;
  static constexpr int kImageHeight = 15;

  ToolBar(QWidget* parent, const QPixmap& strip, const std::vector<ToolButton>& buttons,
          const std::function<std::string(int command)>& tooltip);

  void OnCommand(std::function<void(int command)> handler) { onCommand = std::move(handler); }
  void EnableButton(int command, bool enable);
  void CheckButton(int command, bool check);
  bool IsButtonEnabled(int command) const;
  bool IsButtonChecked(int command) const;
  // The action behind a button, for tests and for placing the bar.
  QAction* Action(int command) const;

 private:
  std::map<int, QAction*> commandActions;
  std::function<void(int)> onCommand;
};

}  // namespace platform::ui
