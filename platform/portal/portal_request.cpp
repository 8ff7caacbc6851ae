/*
 * Helps callers of the desktop portals: a request's path follows from its token, so a receiver can
 * be connected before the request is sent and miss no early response.
 */
#include "platform/portal/portal_request.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace platform::portal {

// The bus name loses its colon and its dots become underscores: ":1.42" with token "t1" ends in
// "1_42/t1".
QString RequestPath(const QDBusConnection& bus, const QString& token) {
  QString sender = bus.baseService().mid(1);
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void ConnectResponse(QDBusConnection& bus, const QString& path, QObject* receiver,
                     const char* slot) {
  bus.connect(kPortalService, path, kPortalRequest, QStringLiteral("Response"), receiver, slot);
}

// Takes the same path, receiver and slot as ConnectResponse, or the connection stays.
void DisconnectResponse(QDBusConnection& bus, const QString& path, QObject* receiver,
                        const char* slot) {
  bus.disconnect(kPortalService, path, kPortalRequest, QStringLiteral("Response"), receiver, slot);
}

// Blocks for up to `timeoutMs`. An error, a timeout and a value that is no number all give 0, just
// like a real 0.
std::uint32_t PortalProperty(const QDBusConnection& bus, const QString& interface,
                             const QString& property, int timeoutMs) {
  QDBusMessage get = QDBusMessage::createMethodCall(
      kPortalService, kPortalObject, QStringLiteral("org.freedesktop.DBus.Properties"),
      QStringLiteral("Get"));
  get << interface << property;
  const QDBusMessage reply = bus.call(get, QDBus::Block, timeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return 0;
  return reply.arguments().first().value<QDBusVariant>().variant().toUInt();
}

}  // namespace platform::portal
