/*
 * Puts an icon with a menu into the desktop's tray and turns both kinds of click into one callback
 * carrying a command id. The constructor builds the menu and keeps its actions by command, so that
 * EnableCommand() can find them later. Both connections are queued, so onCommand runs from the
 * event loop after the click has been handled.
 */
#include "platform/ui/tray_icon.h"

#include <QAction>
#include <QMenu>
#include <QString>
#include <QSystemTrayIcon>
#include <map>

namespace platform::ui {

namespace {

class DesktopTrayIcon final : public TrayIcon {
 public:
  DesktopTrayIcon(const std::vector<TrayMenuEntry>& entries, int activateCommand,
                  std::function<void(int)> onCommand_)
      : onCommand(std::move(onCommand_)) {
    for (const TrayMenuEntry& entry : entries) {
      if (entry.command == 0) {
        menu.addSeparator();
        continue;
      }
      QAction* action = menu.addAction(QString::fromStdString(entry.text));
      const int command = entry.command;
      // Queued: the panel's click arrives inside the bus's dispatch, and a
      // command may open a box with a loop of its own.
      QObject::connect(
          action, &QAction::triggered, &icon, [this, command] { onCommand(command); },
          Qt::QueuedConnection);
      actions[command] = action;
    }
    icon.setContextMenu(&menu);
    QObject::connect(
        &icon, &QSystemTrayIcon::activated, &icon,
        [this, activateCommand](QSystemTrayIcon::ActivationReason reason) {
          // A middle click or a request for the context menu comes with another reason and sends
          // nothing here.
          if (reason == QSystemTrayIcon::Trigger) onCommand(activateCommand);
        },
        Qt::QueuedConnection);
  }

  bool Available() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
  void SetShown(bool shown) override { icon.setVisible(shown); }
  bool Shown() const override { return icon.isVisible(); }

  void SetLook(const QIcon& picture, const std::string& toolTip) override {
    icon.setIcon(picture);
    icon.setToolTip(QString::fromStdString(toolTip));
  }

  void EnableCommand(int command, bool enabled) override {
    // Separators are not in the map, so 0 and unknown ids change nothing.
    if (auto found = actions.find(command); found != actions.end()) {
      found->second->setEnabled(enabled);
    }
  }

 private:
  std::function<void(int)> onCommand;
  // The menu outlives the icon that shows it.
  QMenu menu;
  // Declared after onCommand and menu, so it is destroyed before them; as the context object of
  // the connections it takes calls still queued with it.
  QSystemTrayIcon icon;
  std::map<int, QAction*> actions;
};

}  // namespace

std::unique_ptr<TrayIcon> MakeDesktopTrayIcon(const std::vector<TrayMenuEntry>& menu,
                                              int activateCommand,
                                              std::function<void(int command)> onCommand) {
  return std::make_unique<DesktopTrayIcon>(menu, activateCommand, std::move(onCommand));
}

}  // namespace platform::ui
