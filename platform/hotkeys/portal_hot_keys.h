#pragma once

#include <QDBusConnection>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/hotkeys/hot_key_service.h"

namespace platform::hotkeys {

class PortalSignals;

// The version of the desktop's global-shortcuts portal
// (org.freedesktop.portal.GlobalShortcuts) on `bus`; 0 where the desktop has
// none (GNOME 43, xdg-desktop-portal before 1.17), or no bus answers.
std::uint32_t GlobalShortcutsVersion(const QDBusConnection& bus);

// Hot keys through the desktop's global-shortcuts portal (Wayland desktops,
// where no program may grab keys): one session, whose shortcuts are the keys
// given, each with its description and the key as the preferred trigger. The
// desktop decides (it may ask the user, who may choose other keys or none):
// keys are kWaiting until it answers, then kActive when it bound them, or
// kRefused (until the desktop activates it after all); kNoService when it
// failed the session itself. New keys close the session and open
// another. Activations of the session's shortcuts are reported as presses.
//
// Threads: the GUI thread (see HotKeyService); calls do not wait for the
// desktop's answers, which come through the event loop.
class PortalHotKeys : public HotKeyService {
 public:
  // The portal of the session bus; null where there is none. `descriptions`
  // are what the desktop shows for each key, in order.
  static std::unique_ptr<PortalHotKeys> Open(std::vector<std::string> descriptions);
  ~PortalHotKeys() override;

  std::vector<HotKeyState> SetKeys(const std::vector<std::string>& keys) override;
  std::vector<HotKeyState> States() const override { return states; }

 private:
  friend class PortalSignals;

  PortalHotKeys(const QDBusConnection& bus, std::vector<std::string> descriptions);
  void CloseSession();
  // Asks for `method` and waits (in the event loop) for its Response on the
  // request object of `token`.
  void Ask(const QString& method, const QList<QVariant>& arguments, const QString& token);
  void Answered(const QString& requestPath, std::uint32_t response, const QVariantMap& results);
  void Bind();
  void Activated(const QString& sessionPath, const QString& shortcut);
  // The keys still waiting become `failed`.
  void Fail(HotKeyState failed);

  QDBusConnection bus;
  std::vector<std::string> descriptions;
  std::unique_ptr<PortalSignals> signalReceiver;
  std::vector<std::string> keys;
  std::vector<HotKeyState> states;
  QString sessionPath;    // empty until the portal made the session
  QString waitingFor;     // the request whose Response is awaited
  bool creating = false;  // that request is CreateSession's (else BindShortcuts')
  unsigned tokens = 0;    // makes each request's token unique
};

}  // namespace platform::hotkeys
