// The panel's side of the freedesktop tray, for the tray tests: a
// StatusNotifierWatcher on the session bus of DBUS_SESSION_BUS_ADDRESS that
// takes every item's registration and says a host (a panel) is there. It
// prints "ready" once it owns its name and runs until it is killed; the test
// reads RegisteredStatusNotifierItems ("<bus name>/<object path>") from it.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <cstdio>

namespace {

class Watcher : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)

 public:
  QStringList items() const { return registered; }
  bool hostRegistered() const { return true; }
  int protocolVersion() const { return 0; }

 public Q_SLOTS:
  // An item names its bus name or its object path; the other part is the
  // caller's own name or the usual path.
  void RegisterStatusNotifierItem(const QString& serviceOrPath) {
    QString service = message().service();
    QString path = QStringLiteral("/StatusNotifierItem");
    if (serviceOrPath.startsWith(QLatin1Char('/'))) {
      path = serviceOrPath;
    } else {
      service = serviceOrPath;
    }
    const QString item = service + path;
    if (!registered.contains(item)) registered.append(item);
  }
  void RegisterStatusNotifierHost(const QString&) {}

 private:
  QStringList registered;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  Watcher watcher;
  if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) ||
      !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
    std::fprintf(stderr, "the watcher could not take its name on the bus\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}

#include "status_notifier_watcher.moc"
