#pragma once

#include <QIcon>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

// One entry of a tray icon's menu: the command it sends and its text; a
// command of 0 is a separator.
struct TrayMenuEntry {
  int command = 0;
  std::string text;
};

// An icon in the desktop's tray (the panel's notification area) with a menu
// of commands. A chosen entry, and a click on the icon itself, send their
// command to the handler the icon was made with. GUI thread only.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;

  // Whether the desktop has a tray that shows the icon: a panel asked for
  // the icon's place when it was first shown, and is there now.
  virtual bool Available() const = 0;
  // Puts the icon into the tray or takes it out.
  virtual void SetShown(bool shown) = 0;
  virtual bool Shown() const = 0;
  // The picture and the text under the pointer.
  virtual void SetLook(const QIcon& icon, const std::string& toolTip) = 0;
  // A disabled entry is shown greyed and sends nothing.
  virtual void EnableCommand(int command, bool enabled) = 0;
};

// The desktop's tray through Qt: a StatusNotifierItem with its menu over
// com.canonical.dbusmenu when a StatusNotifierWatcher (the panel) is on the
// session bus the first time the program asks, else the older XEmbed tray
// of X11 panels; with neither, Available() stays false and nothing shows.
// `activateCommand` is sent for a click on the icon itself.
std::unique_ptr<TrayIcon> MakeDesktopTrayIcon(const std::vector<TrayMenuEntry>& menu,
                                              int activateCommand,
                                              std::function<void(int command)> onCommand);

}  // namespace platform::ui
