/*
 * Binds hot keys through the desktop portal as a chain of asynchronous D-Bus requests. SetKeys
 * sorts the keys and sends CreateSession; its Response reaches Answered, which stores the session
 * and calls Bind; the Response to BindShortcuts comes back to Answered and settles the states. At
 * most one request is awaited at a time, named by waitingFor, and `creating` tells which of the
 * two it is. PortalSignals carries the bus signals into the class, and a key's index, turned into
 * an id by ShortcutId, ties requests, answers and activations together.
 */
#include "platform/hotkeys/portal_hot_keys.h"

#include <QDBusArgument>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QObject>
#include <algorithm>

#include "platform/hotkeys/key_combination.h"
#include "platform/portal/portal_request.h"

namespace platform::hotkeys {

// One shortcut of BindShortcuts and of its answer: its id and properties.
struct PortalShortcut {
  QString id;
  QVariantMap properties;
};

// Writes the D-Bus structure (sa{sv}). The reading operator below must take the fields in the same
// order.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
  argument.beginStructure();
  argument << shortcut.id << shortcut.properties;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
  argument.beginStructure();
  argument >> shortcut.id >> shortcut.properties;
  argument.endStructure();
  return argument;
}

}  // namespace platform::hotkeys

Q_DECLARE_METATYPE(platform::hotkeys::PortalShortcut)

namespace platform::hotkeys {

namespace {

using portal::kPortalObject;
using portal::kPortalService;
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

// The ids of the shortcuts, by the key's place.
const char* const kShortcutIds[] = {"start-stop", "pause-resume", "still"};
// Bind, Answered and Activated each derive the id from the index, so it must depend on nothing
// else. Index 2 gives "still", index 3, past the table, gives "key-3".
QString ShortcutId(size_t index) {
  return index < std::size(kShortcutIds) ? QString::fromLatin1(kShortcutIds[index])
                                         : QStringLiteral("key-%1").arg(index);
}

}  // namespace

// Receives the portal's signals for PortalHotKeys (D-Bus signals need a
// QObject's slots); a Response tells its request by the path it came from.
class PortalSignals : public QObject, protected QDBusContext {
  Q_OBJECT

 public:
  explicit PortalSignals(PortalHotKeys& owner) : owner(owner) {}

 public slots:
  void Response(uint response, const QVariantMap& results) {
    // message() is valid only while a slot is being called from D-Bus, so the path is taken here
    // and passed on.
    owner.Answered(message().path(), response, results);
  }
  void Activated(const QDBusObjectPath& session, const QString& shortcut, qulonglong,
                 const QVariantMap&) {
    owner.Activated(session.path(), shortcut);
  }

 private:
  PortalHotKeys& owner;
};

std::uint32_t GlobalShortcutsVersion(const QDBusConnection& bus) {
  if (!bus.isConnected()) return 0;
  return portal::PortalProperty(bus, kInterface, QStringLiteral("version"), 3000);
}

std::unique_ptr<PortalHotKeys> PortalHotKeys::Open(std::vector<std::string> descriptions) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (GlobalShortcutsVersion(bus) == 0) return nullptr;
  return std::unique_ptr<PortalHotKeys>(new PortalHotKeys(bus, std::move(descriptions)));
}

PortalHotKeys::PortalHotKeys(const QDBusConnection& bus_, std::vector<std::string> descriptions_)
    : bus(bus_), descriptions(std::move(descriptions_)) {
  // The signal's argument types are known to the bus before it is connected to.
  qRegisterMetaType<QDBusObjectPath>();
  // Bind puts the list of shortcuts in a QVariant, and Qt can marshal that only when both the
  // element and the list type are registered.
  qDBusRegisterMetaType<PortalShortcut>();
  qDBusRegisterMetaType<QList<PortalShortcut>>();
  signalReceiver = std::make_unique<PortalSignals>(*this);
  bus.connect(kPortalService, kPortalObject, kInterface, QStringLiteral("Activated"),
              signalReceiver.get(),
              SLOT(Activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
}

PortalHotKeys::~PortalHotKeys() {
  // Must come while signalReceiver still exists, since the Response is disconnected from it.
  // Pending call watchers are its children and go with it, so their lambdas can't run on a
  // destroyed object.
  CloseSession();
  bus.disconnect(kPortalService, kPortalObject, kInterface, QStringLiteral("Activated"),
                 signalReceiver.get(),
                 SLOT(Activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
}

// Drops the awaited request first, then the session. With neither present it does nothing, so
// SetKeys can call it every time.
void PortalHotKeys::CloseSession() {
  if (!waitingFor.isEmpty()) {
    portal::DisconnectResponse(bus, waitingFor, signalReceiver.get(),
                               SLOT(Response(uint, QVariantMap)));
    waitingFor.clear();
  }
  if (sessionPath.isEmpty()) return;
  bus.asyncCall(QDBusMessage::createMethodCall(kPortalService, sessionPath, kSession,
                                               QStringLiteral("Close")));
  // Cleared without waiting for the Close to be answered: activations of the old session still on
  // their way no longer match in Activated.
  sessionPath.clear();
}

// Returns before the desktop has answered, so usable keys come back as kWaiting, and later changes
// are announced through StatesChanged.
std::vector<HotKeyState> PortalHotKeys::SetKeys(const std::vector<std::string>& keys_) {
  CloseSession();
  keys = keys_;
  states.assign(keys.size(), HotKeyState::kNone);
  std::vector<KeyCombination> asked;
  bool any = false;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].empty()) continue;
    const std::optional<KeyCombination> combination = ParseKeyCombination(keys[i]);
    if (!combination || TriggerText(*combination).empty()) {
      // Parsed combinations are compared, not texts: "Ctrl+Shift+F9" and "shift+ctrl+F9" are the
      // same key, and the first one keeps it.
      states[i] = HotKeyState::kUnusable;
    } else if (std::find(asked.begin(), asked.end(), *combination) != asked.end()) {
      states[i] = HotKeyState::kDuplicate;
    } else {
      asked.push_back(*combination);
      states[i] = HotKeyState::kWaiting;
      any = true;
    }
  }
  // With no key to bind, no session is opened, and the desktop isn't asked for anything.
  if (!any) return states;
  QVariantMap options;
  const QString token = QStringLiteral("glimmerbox_keys%1").arg(++tokens);
  options.insert(QStringLiteral("handle_token"), token);
  options.insert(QStringLiteral("session_handle_token"), token);
  // Set before the call goes out, because the error handler in Ask picks the failure state by it.
  creating = true;
  Ask(QStringLiteral("CreateSession"), {options}, token);
  return states;
}

void PortalHotKeys::Ask(const QString& method, const QList<QVariant>& arguments,
                        const QString& token) {
  // The request's path is worked out from the token beforehand, so the Response can be subscribed
  // to before the call is sent. Subscribing afterwards could miss a quick answer.
  waitingFor = portal::RequestPath(bus, token);
  portal::ConnectResponse(bus, waitingFor, signalReceiver.get(), SLOT(Response(uint, QVariantMap)));
  QDBusMessage call =
      QDBusMessage::createMethodCall(kPortalService, kPortalObject, kInterface, method);
  call.setArguments(arguments);
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), signalReceiver.get());
  // Keys may be set again before this call finishes. The copy lets the handler see that waitingFor
  // has moved on, so an old error doesn't fail the new keys.
  const QString asked = waitingFor;
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, signalReceiver.get(),
                   [this, watcher, asked] {
                     watcher->deleteLater();
                     // A call the portal refused never gets its Response.
                     if (watcher->isError() && waitingFor == asked) {
                       Fail(creating ? HotKeyState::kNoService : HotKeyState::kRefused);
                     }
                   });
}

void PortalHotKeys::Answered(const QString& requestPath, std::uint32_t response,
                             const QVariantMap& results) {
  if (requestPath != waitingFor) return;  // a request of keys given before
  portal::DisconnectResponse(bus, waitingFor, signalReceiver.get(),
                             SLOT(Response(uint, QVariantMap)));
  waitingFor.clear();
  if (response != 0 && !creating) {
    // The session stays open after a refusal, so Activated can still turn a refused key active.
    // The next SetKeys closes it.
    Fail(HotKeyState::kRefused);
    return;
  }
  if (creating) {
    // Reset before Bind, so that the next Response is read as the answer to BindShortcuts and an
    // error there gives kRefused.
    creating = false;
    sessionPath =
        response == 0 ? results.value(QStringLiteral("session_handle")).toString() : QString();
    // No session: the desktop offers the portal without the means behind it
    // (xdg-desktop-portal 1.16 on GNOME 43 falls back to another desktop's
    // backend, which fails the session).
    if (sessionPath.isEmpty()) {
      Fail(HotKeyState::kNoService);
      return;
    }
    Bind();
    return;
  }
  // The shortcuts the desktop bound; any asked for and not among them is not.
  QList<PortalShortcut> bound;
  const QVariant shortcuts = results.value(QStringLiteral("shortcuts"));
  // Qt hands over a nested array of structures undecoded, as a QDBusArgument, which the operator
  // above reads. If the entry is missing, `bound` stays empty and each waiting key becomes
  // kRefused.
  if (shortcuts.canConvert<QDBusArgument>()) shortcuts.value<QDBusArgument>() >> bound;
  for (size_t i = 0; i < states.size(); ++i) {
    if (states[i] != HotKeyState::kWaiting) continue;
    const bool found = std::any_of(bound.begin(), bound.end(),
                                   [&](const PortalShortcut& s) { return s.id == ShortcutId(i); });
    states[i] = found ? HotKeyState::kActive : HotKeyState::kRefused;
  }
  StatesChanged();
}

// Sends just the keys still waiting, under the ids of their original places: for "F9", "" and
// "F10" the ids are "start-stop" and "still". Needs sessionPath to be set.
void PortalHotKeys::Bind() {
  QList<PortalShortcut> shortcuts;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (states[i] != HotKeyState::kWaiting) continue;
    PortalShortcut shortcut{ShortcutId(i), {}};
    const std::string description = i < descriptions.size() ? descriptions[i] : keys[i];
    shortcut.properties.insert(QStringLiteral("description"), QString::fromStdString(description));
    // The parse can't come back empty here: SetKeys marks a key kWaiting only after the same text
    // has parsed and given a trigger.
    shortcut.properties.insert(QStringLiteral("preferred_trigger"),
                               QString::fromStdString(TriggerText(*ParseKeyCombination(keys[i]))));
    shortcuts.append(shortcut);
  }
  QVariantMap options;
  const QString token = QStringLiteral("glimmerbox_keys%1").arg(++tokens);
  options.insert(QStringLiteral("handle_token"), token);
  Ask(QStringLiteral("BindShortcuts"),
      {QVariant::fromValue(QDBusObjectPath(sessionPath)), QVariant::fromValue(shortcuts), QString(),
       options},
      token);
}

void PortalHotKeys::Activated(const QString& session, const QString& shortcut) {
  // The empty check matters while no session exists: sessionPath is empty then, and an empty path
  // would compare equal.
  if (session.isEmpty() || session != sessionPath) return;
  for (size_t i = 0; i < states.size(); ++i) {
    if (ShortcutId(i) != shortcut) continue;
    // A key asked for that the desktop left out of its answer but runs all
    // the same (KDE 5.27's portal answered an empty list here) is bound.
    if (states[i] == HotKeyState::kRefused) {
      states[i] = HotKeyState::kActive;
      StatesChanged();
    }
    // A key still kWaiting reports no press; it has to be bound first.
    if (states[i] == HotKeyState::kActive) Pressed(static_cast<int>(i));
    return;
  }
}

// Ends the attempt for the waiting keys and leaves kUnusable, kDuplicate and kNone as SetKeys
// found them. It also serves a call that failed without a Response; waitingFor then stays set
// until the next CloseSession disconnects it.
void PortalHotKeys::Fail(HotKeyState failed) {
  creating = false;
  for (HotKeyState& state : states) {
    if (state == HotKeyState::kWaiting) state = failed;
  }
  StatesChanged();
}

}  // namespace platform::hotkeys

#include "portal_hot_keys.moc"
