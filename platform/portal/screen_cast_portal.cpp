/*
 * Asks the desktop's screen-cast portal for a monitor over the session bus and blocks until the
 * request is granted, refused or fails. Open runs the steps in the order the portal needs:
 * CreateSession, SelectSources, Start, then OpenPipeWireRemote for the descriptor. The first three
 * go through Request, which pairs a method call with the Response signal that PortalResponse
 * catches. The later steps use the handle from the first, kept in session_ until Close.
 */
#include "platform/portal/screen_cast_portal.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QEventLoop>

namespace platform::portal {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kObject = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

constexpr uint32_t kMonitor = 1;
constexpr uint32_t kCursorHidden = 1;
constexpr uint32_t kCursorEmbedded = 2;
constexpr uint32_t kCursorMetadata = 4;
constexpr uint32_t kPersistUntilRevoked = 2;
// A method call the portal answers at once (the user's answer comes later, as a signal).
constexpr int kCallTimeoutMs = 30000;

// The request object's path the portal will use for `token`: the caller's
// unique name without its colon, dots made underscores.
QString RequestPath(const QDBusConnection& bus, const QString& token) {
  // For example, the unique name :1.42 becomes 1_42. Request has to subscribe before it calls, so
  // the path is worked out here and not taken from the reply.
  QString sender = bus.baseService().mid(1);
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

// Reads a structure of two integers. A property the portal left out arrives as an invalid QVariant
// and gives nullopt, so the caller can tell it from (0, 0).
std::optional<std::pair<int, int>> ReadPair(const QVariant& value) {
  if (!value.canConvert<QDBusArgument>()) return std::nullopt;
  const QDBusArgument argument = value.value<QDBusArgument>();
  int first = 0, second = 0;
  argument.beginStructure();
  argument >> first >> second;
  argument.endStructure();
  return std::make_pair(first, second);
}

// The first stream of Start's answer: a(ua{sv}).
bool ReadFirstStream(const QVariant& value, ScreenCastGrant* grant) {
  if (!value.canConvert<QDBusArgument>()) return false;
  const QDBusArgument argument = value.value<QDBusArgument>();
  bool found = false;
  argument.beginArray();
  while (!argument.atEnd()) {
    uint node = 0;
    QVariantMap properties;
    argument.beginStructure();
    argument >> node >> properties;
    argument.endStructure();
    // Later streams are still read in full before being skipped, because atEnd only turns true
    // once the reader has moved past each element.
    if (found) continue;
    found = true;
    grant->node = node;
    grant->position = ReadPair(properties.value(QStringLiteral("position")));
    grant->size = ReadPair(properties.value(QStringLiteral("size")));
  }
  argument.endArray();
  return found;
}

// Gives 0 when the property cannot be read; Open then sends no cursor_mode at all. The Get reply
// wraps the value in a D-Bus variant, which is unpacked before the number is read.
uint32_t OfferedCursorModes(QDBusConnection& bus) {
  QDBusMessage get = QDBusMessage::createMethodCall(
      kService, kObject, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << kScreenCast << QStringLiteral("AvailableCursorModes");
  const QDBusMessage reply = bus.call(get, QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return 0;
  return reply.arguments().first().value<QDBusVariant>().variant().toUInt();
}

}  // namespace

// Fills the fields before the signal goes out, since Answered makes the event loop in Request quit
// and Request then reads them.
void PortalResponse::OnResponse(uint response, const QVariantMap& values) {
  answered = true;
  code = response;
  results = values;
  emit Answered();
}

ScreenCastPortal::~ScreenCastPortal() { Close(); }

// Does nothing without a session, so Open and the destructor can both call it freely. The message
// is sent without waiting for a reply.
void ScreenCastPortal::Close() {
  if (session_.isEmpty()) return;
  QDBusMessage close = QDBusMessage::createMethodCall(
      kService, session_, QStringLiteral("org.freedesktop.portal.Session"),
      QStringLiteral("Close"));
  QDBusConnection::sessionBus().send(close);
  session_.clear();
}

// Makes one portal call and waits for its Response signal, whose results it returns. The method's
// own reply only acknowledges the call and names the request object. On nullopt, outcome and
// failure_ have been set; on success neither is touched.
std::optional<QVariantMap> ScreenCastPortal::Request(const QString& method,
                                                     const QList<QVariant>& arguments,
                                                     QVariantMap options, Outcome* outcome) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // The counter gives each call on this object its own token and so its own path, which keeps a
  // late answer to an earlier request from being taken for this one.
  const QString token = QStringLiteral("glimmerbox%1_%2").arg(::getpid()).arg(++requestCount_);
  options.insert(QStringLiteral("handle_token"), token);
  // The answer may come before the call returns: listen first.
  PortalResponse response;
  QString path = RequestPath(bus, token);
  const char* slot = SLOT(OnResponse(uint, QVariantMap));
  bus.connect(kService, path, kRequest, QStringLiteral("Response"), &response, slot);

  QDBusMessage call = QDBusMessage::createMethodCall(kService, kObject, kScreenCast, method);
  QList<QVariant> all = arguments;
  all << options;
  call.setArguments(all);
  const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    bus.disconnect(kService, path, kRequest, QStringLiteral("Response"), &response, slot);
    failure_ = (method + QStringLiteral(": ") + reply.errorMessage()).toStdString();
    *outcome = Outcome::kUnavailable;
    return std::nullopt;
  }
  // Portals older than the handle token answer on a path of their own.
  const QString answeredPath = reply.arguments().first().value<QDBusObjectPath>().path();
  // The slot moves to the path the portal really uses; left on the predicted one, it would never
  // hear the answer.
  if (!answeredPath.isEmpty() && answeredPath != path) {
    bus.disconnect(kService, path, kRequest, QStringLiteral("Response"), &response, slot);
    path = answeredPath;
    bus.connect(kService, path, kRequest, QStringLiteral("Response"), &response, slot);
  }
  // An answer already delivered emitted Answered before there was a loop to quit, so waiting for
  // it now would not end.
  if (!response.answered) {
    QEventLoop loop;
    QObject::connect(&response, &PortalResponse::Answered, &loop, &QEventLoop::quit);
    // A portal that goes away never answers.
    QDBusServiceWatcher watcher(kService, bus, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &loop, &QEventLoop::quit);
    // Clicks and keys wait: the window the user works in must not start or
    // stop anything while the desktop's question is open.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  bus.disconnect(kService, path, kRequest, QStringLiteral("Response"), &response, slot);
  if (!response.answered) {
    failure_ = (method + QStringLiteral(": the portal went away")).toStdString();
    *outcome = Outcome::kUnavailable;
    return std::nullopt;
  }
  if (response.code != 0) {
    failure_ = (method + QStringLiteral(": refused (%1)").arg(response.code)).toStdString();
    *outcome = Outcome::kRefused;
    return std::nullopt;
  }
  return response.results;
}

// Node, position and size are written into grant before the descriptor is obtained, so its
// contents count only when kGranted is returned. After a failure past CreateSession the session
// stays in session_ until the next Open or the destructor closes it.
ScreenCastPortal::Outcome ScreenCastPortal::Open(const std::string& restoreToken,
                                                 ScreenCastGrant* grant) {
  Close();
  failure_.clear();
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    failure_ = "no session bus";
    return Outcome::kUnavailable;
  }
  // Checked up front because the last step hands over the PipeWire connection as a file
  // descriptor; otherwise the user could answer the desktop's question for nothing.
  if (!(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
    failure_ = "the session bus cannot pass file descriptors";
    return Outcome::kUnavailable;
  }
  Outcome outcome = Outcome::kGranted;

  QVariantMap sessionOptions;
  sessionOptions.insert(QStringLiteral("session_handle_token"),
                        QStringLiteral("glimmerbox%1").arg(::getpid()));
  const auto created = Request(QStringLiteral("CreateSession"), {}, sessionOptions, &outcome);
  if (!created) return outcome;
  session_ = created->value(QStringLiteral("session_handle")).toString();
  if (session_.isEmpty()) {
    session_ = qdbus_cast<QDBusObjectPath>(created->value(QStringLiteral("session_handle"))).path();
  }
  if (session_.isEmpty()) {
    failure_ = "CreateSession gave no session";
    return Outcome::kUnavailable;
  }

  // The cursor as metadata lets the recorder draw its own arrow where the
  // pointer is, and leave it out when not asked for.
  const uint32_t offered = OfferedCursorModes(bus);
  // Picks one bit in the order metadata, hidden, embedded: an offer of 7 gives 4, 3 gives 1 and 2
  // gives 2. With 0 the option is left out below and the mode is up to the portal.
  cursorMode_ = (offered & kCursorMetadata)   ? kCursorMetadata
                : (offered & kCursorHidden)   ? kCursorHidden
                : (offered & kCursorEmbedded) ? kCursorEmbedded
                                              : 0;
  QVariantMap selection;
  selection.insert(QStringLiteral("types"), QVariant::fromValue<uint>(kMonitor));
  selection.insert(QStringLiteral("multiple"), false);
  if (cursorMode_ != 0) {
    selection.insert(QStringLiteral("cursor_mode"), QVariant::fromValue<uint>(cursorMode_));
  }
  selection.insert(QStringLiteral("persist_mode"), QVariant::fromValue<uint>(kPersistUntilRevoked));
  if (!restoreToken.empty()) {
    selection.insert(QStringLiteral("restore_token"), QString::fromStdString(restoreToken));
  }
  // Wrapped as an object path so that it goes out with that D-Bus type; a plain string would not
  // match the signature of the methods.
  const QVariant sessionPath = QVariant::fromValue(QDBusObjectPath(session_));
  if (!Request(QStringLiteral("SelectSources"), {sessionPath}, selection, &outcome)) {
    return outcome;
  }
  const auto started =
      Request(QStringLiteral("Start"), {sessionPath, QString()}, QVariantMap(), &outcome);
  if (!started) return outcome;
  if (!ReadFirstStream(started->value(QStringLiteral("streams")), grant)) {
    failure_ = "Start gave no stream";
    return Outcome::kUnavailable;
  }
  grant->restoreToken = started->value(QStringLiteral("restore_token")).toString().toStdString();

  // This method answers in its own reply, not through a Response signal, so it bypasses Request.
  QDBusMessage open = QDBusMessage::createMethodCall(kService, kObject, kScreenCast,
                                                     QStringLiteral("OpenPipeWireRemote"));
  open.setArguments({sessionPath, QVariantMap()});
  const QDBusMessage reply = bus.call(open, QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    failure_ = "OpenPipeWireRemote: " + reply.errorMessage().toStdString();
    return Outcome::kUnavailable;
  }
  const auto descriptor = reply.arguments().first().value<QDBusUnixFileDescriptor>();
  // The message keeps its own descriptor; the grant gets a copy of its own.
  grant->pipeWireFd =
      descriptor.isValid() ? ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
  if (grant->pipeWireFd < 0) {
    failure_ = "OpenPipeWireRemote gave no descriptor";
    return Outcome::kUnavailable;
  }
  return Outcome::kGranted;
}

}  // namespace platform::portal
