#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <cstdint>

namespace platform::portal {

// The desktop's portals on the session bus: one service, one object holding
// every portal interface, and a request object for each call that asks.
inline const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString kPortalObject = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString kPortalRequest = QStringLiteral("org.freedesktop.portal.Request");

// The request object's path the portal will use for `token`: the caller's
// unique name without its colon, dots made underscores.
QString RequestPath(const QDBusConnection& bus, const QString& token);

// Listens for (or stops listening for) the Response signal of the request at
// `path`, delivered to `slot` of `receiver` (a slot taking (uint, QVariantMap)).
void ConnectResponse(QDBusConnection& bus, const QString& path, QObject* receiver,
                     const char* slot);
void DisconnectResponse(QDBusConnection& bus, const QString& path, QObject* receiver,
                        const char* slot);

// An unsigned property of portal `interface` (a version, a set of flags); 0
// where the call fails or takes longer than `timeoutMs`.
std::uint32_t PortalProperty(const QDBusConnection& bus, const QString& interface,
                             const QString& property, int timeoutMs);

}  // namespace platform::portal
