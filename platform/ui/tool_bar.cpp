/*
 * Builds a fixed toolbar from a table of buttons, then finds its buttons by command id. The
 * constructor fills commandActions, and the enable and check methods reach it through Action(), so
 * an id without a button is ignored by the setters and reads as false in the queries.
 */
#include "platform/ui/tool_bar.h"

#include <QAction>
#include <QIcon>

namespace platform::ui {

ToolBar::ToolBar(QWidget* parent, const QPixmap& strip, const std::vector<ToolButton>& buttons,
                 const std::function<std::string(int)>& tooltip)
    : QToolBar(parent) {
  setIconSize(QSize(kImageWidth, kImageHeight));
  setMovable(false);
  setFloatable(false);
  for (const ToolButton& button : buttons) {
    if (button.style == ToolButtonStyle::kSeparator) {
      addSeparator();
      continue;
    }
    // Image 3, for example, is the 16 pixels starting at x = 48.
    const QPixmap image = strip.copy(button.image * kImageWidth, 0, kImageWidth, kImageHeight);
    QAction* action = addAction(QIcon(image), QString());
    if (tooltip) action->setToolTip(QString::fromStdString(tooltip(button.command)));
    action->setCheckable(button.style == ToolButtonStyle::kCheck);
    const int command = button.command;
    connect(action, &QAction::triggered, this, [this, command] {
      // onCommand is read at the press, so the handler may be set or replaced after construction.
      if (onCommand) onCommand(command);
    });
    commandActions[command] = action;
  }
}

QAction* ToolBar::Action(int command) const {
  const auto found = commandActions.find(command);
  return found == commandActions.end() ? nullptr : found->second;
}

void ToolBar::EnableButton(int command, bool enable) {
  if (QAction* action = Action(command)) action->setEnabled(enable);
}

void ToolBar::CheckButton(int command, bool check) {
  // setChecked() emits toggled, not triggered, so setting the mark from code sends no command.
  if (QAction* action = Action(command)) action->setChecked(check);
}

bool ToolBar::IsButtonEnabled(int command) const {
  const QAction* action = Action(command);
  return action != nullptr && action->isEnabled();
}

bool ToolBar::IsButtonChecked(int command) const {
  const QAction* action = Action(command);
  return action != nullptr && action->isChecked();
}

}  // namespace platform::ui
