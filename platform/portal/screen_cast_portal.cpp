/*
 * Opens one monitor's PipeWire stream by talking to the screen-cast portal over the session bus.
 * Open ends any earlier session, then runs CreateSession, SelectSources, Start and
 * OpenPipeWireRemote in that order, since the later calls need the session handle that the first
 * one yields. The first three go through Request, which turns the portal's later signal into a
 * return value by running a local event loop; the last is answered in its own reply. currentWait
 * points at the running wait so that CancelQuestion can end it. Fail records the details of a
 * failure, while refusal and cancelling set only the failure text.
 */
#include "platform/portal/screen_cast_portal.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include "platform/portal/portal_request.h"

namespace platform::portal {

namespace {

const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");

constexpr uint32_t kMonitor = 1;
// The cursor values serve twice: as bits to test in AvailableCursorModes, and singly as the
// cursor_mode asked for.
constexpr uint32_t kCursorHidden = 1;
constexpr uint32_t kCursorEmbedded = 2;
constexpr uint32_t kCursorMetadata = 4;
constexpr uint32_t kPersistUntilRevoked = 2;
// A method call the portal answers at once (the user's answer comes later, as a signal).
constexpr int kCallTimeoutMs = 10000;
// Answers no person takes part in come at once; the desktop's question
// (SelectSources on some desktops, Start on others) may take the user a while,
// but a question nobody answers does not keep the program for ever.
constexpr int kQuickAnswerMs = 10000;
constexpr int kQuestionAnswerMs = 5 * 60 * 1000;

// The wait for an answer in progress (one at a time, on the GUI thread).
struct AnswerWait {
  // Points at a loop on Request's stack, so it may be used only while currentWait leads here.
  QEventLoop* loop = nullptr;
  // Tells a cancelled wait from one that ran out of time, as both end the loop without an answer.
  bool cancelled = false;
};
AnswerWait* currentWait = nullptr;

// Takes away the input events of every window of the program while the
// desktop asks: they are dropped, where a loop excluding them would only
// deliver them once the question is over.
class InputDropper : public QObject {
 protected:
  // Returning true stops the event before its receiver sees it. Anything not listed passes, such
  // as paint and close events, so the windows stay drawn and can still be closed during the
  // question.
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::NonClientAreaMouseButtonPress:
      case QEvent::NonClientAreaMouseButtonRelease:
      case QEvent::NonClientAreaMouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TouchCancel:
      case QEvent::TabletPress:
      case QEvent::TabletMove:
      case QEvent::TabletRelease:
        return true;
      default:
        return false;
    }
  }
};

// Errors meaning that nobody offers the interface, as opposed to a portal that is there and turned
// the call down. Any other error name leaves the fault at kError or, for NoReply, kNoAnswer.
bool IsNoPortalError(const QDBusMessage& reply) {
  const QString name = reply.errorName();
  return name == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
         name == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner") ||
         name == QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod") ||
         name == QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface") ||
         name == QStringLiteral("org.freedesktop.DBus.Error.UnknownObject");
}

const char* StepName(ScreenCastPortal::Step step) {
  switch (step) {
    case ScreenCastPortal::Step::kBus:
      return "session bus";
    case ScreenCastPortal::Step::kCreateSession:
      return "CreateSession";
    case ScreenCastPortal::Step::kSelectSources:
      return "SelectSources";
    case ScreenCastPortal::Step::kStart:
      return "Start";
    case ScreenCastPortal::Step::kOpenPipeWireRemote:
      return "OpenPipeWireRemote";
  }
  return "?";
}

// Reads a structure of two ints, such as (1920, 0) for a position. A property the portal left out
// arrives as an invalid variant, fails the conversion test and gives nullopt.
std::optional<std::pair<int, int>> ReadPair(const QVariant& value) {
  if (!value.canConvert<QDBusArgument>()) return std::nullopt;
  // Must stay const: QDBusArgument picks its reading overloads of beginStructure and endStructure
  // for const objects, and the writing ones otherwise.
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
    // Later streams are still read in full before being skipped, because atEnd turns true only
    // once each element has been consumed.
    if (found) continue;
    found = true;
    grant->node = node;
    grant->position = ReadPair(properties.value(QStringLiteral("position")));
    grant->size = ReadPair(properties.value(QStringLiteral("size")));
  }
  argument.endArray();
  return found;
}

}  // namespace

// The values are stored before the signal goes out, since Answered ends the loop in Request, which
// then reads them.
void PortalResponse::OnResponse(uint response, const QVariantMap& values) {
  answered = true;
  code = response;
  results = values;
  emit Answered();
}

ScreenCastPortal::~ScreenCastPortal() { Close(); }

// Only marks the wait and asks its loop to quit; Request closes the portal's request and reports
// kCancelled once the loop has returned.
bool ScreenCastPortal::CancelQuestion() {
  if (currentWait == nullptr) return false;
  currentWait->cancelled = true;
  currentWait->loop->quit();
  return true;
}

// Sends the close without waiting for a reply. Clearing the handle makes a second call do nothing,
// so Open and the destructor can both call it freely.
void ScreenCastPortal::Close() {
  if (session.isEmpty()) return;
  QDBusMessage close = QDBusMessage::createMethodCall(
      kPortalService, session, QStringLiteral("org.freedesktop.portal.Session"),
      QStringLiteral("Close"));
  QDBusConnection::sessionBus().send(close);
  session.clear();
}

// Returns kFailed so that a caller can record the failure and return in one statement. The text
// joins step and detail, as in "Start: response 2".
ScreenCastPortal::Outcome ScreenCastPortal::Fail(Step step, Fault fault,
                                                 const std::string& detail) {
  failedStep_ = step;
  fault_ = fault;
  faultDetail_ = detail;
  failure_ = std::string(StepName(step)) + ": " + detail;
  return Outcome::kFailed;
}

// Makes one portal call and waits for its Response signal. Gives the results only for response 0;
// in every other case it returns nullopt with `outcome` set, and leaves `outcome` alone on
// success.
std::optional<QVariantMap> ScreenCastPortal::Request(Step step, const QString& method,
                                                     const QList<QVariant>& arguments,
                                                     QVariantMap options, Outcome* outcome) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // The count gives each request of this object its own path, so a late answer to an earlier one
  // is not taken for this one. The first request of process 4321 uses glimmerbox4321_1.
  const QString token = QStringLiteral("glimmerbox%1_%2").arg(::getpid()).arg(++requestCount);
  options.insert(QStringLiteral("handle_token"), token);
  // The answer may come before the call returns: listen first.
  PortalResponse response;
  QString path = RequestPath(bus, token);
  const char* slot = SLOT(OnResponse(uint, QVariantMap));
  ConnectResponse(bus, path, &response, slot);

  QDBusMessage call =
      QDBusMessage::createMethodCall(kPortalService, kPortalObject, kScreenCast, method);
  QList<QVariant> all = arguments;
  all << options;
  call.setArguments(all);
  const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
  // An error here means no request was accepted, so there is nothing to wait for or to close. A
  // call that exceeds kCallTimeoutMs shows up as NoReply.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    DisconnectResponse(bus, path, &response, slot);
    const bool noPortal = IsNoPortalError(reply);
    const bool timedOut = reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NoReply");
    *outcome =
        Fail(step,
             noPortal   ? Fault::kNoPortal
             : timedOut ? Fault::kNoAnswer
                        : Fault::kError,
             (reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString());
    return std::nullopt;
  }
  // Portals older than the handle token answer on a path of their own.
  const QString answeredPath = reply.arguments().first().value<QDBusObjectPath>().path();
  if (!answeredPath.isEmpty() && answeredPath != path) {
    DisconnectResponse(bus, path, &response, slot);
    path = answeredPath;
    ConnectResponse(bus, path, &response, slot);
  }
  bool timedOut = false;
  bool wentAway = false;
  // Declared outside the block below because `cancelled` is read after the loop is gone.
  AnswerWait wait;
  // An answer already delivered must skip the loop: Answered has been emitted by then and would
  // not end a loop connected afterwards.
  if (!response.answered) {
    QEventLoop loop;
    wait.loop = &loop;
    QObject::connect(&response, &PortalResponse::Answered, &loop, &QEventLoop::quit);
    // A portal that goes away never answers.
    QDBusServiceWatcher watcher(kPortalService, bus, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &loop, [&] {
      wentAway = true;
      loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
      timedOut = true;
      loop.quit();
    });
    // These two steps get 300 s, while CreateSession gets 10 s.
    const bool asksUser = step == Step::kSelectSources || step == Step::kStart;
    limit.start(asksUser ? kQuestionAnswerMs : kQuickAnswerMs);
    InputDropper dropper;
    QCoreApplication* application = QCoreApplication::instance();
    // A filter on the application object sees the events of all objects in its thread, so no
    // window needs a filter of its own.
    if (application != nullptr) application->installEventFilter(&dropper);
    // An enclosing wait, if there is one, is put back after the loop, so currentWait never points
    // at a loop that has ended.
    AnswerWait* outer = currentWait;
    currentWait = &wait;
    loop.exec();
    currentWait = outer;
    if (application != nullptr) application->removeEventFilter(&dropper);
  }
  DisconnectResponse(bus, path, &response, slot);
  // The answer itself decides, not what ended the loop: one that arrived counts even if the time
  // limit ran out in the same turn.
  if (!response.answered) {
    if (!wentAway) {
      // The desktop takes its question away; a short wait, so that the close
      // has gone out before a program that is ending goes.
      QDBusMessage close = QDBusMessage::createMethodCall(kPortalService, path, kPortalRequest,
                                                          QStringLiteral("Close"));
      bus.call(close, QDBus::Block, 1000);
    }
    if (wait.cancelled) {
      // Neither this nor a refusal goes through Fail, so fault_ keeps the kNone that Open set.
      failure_ = method.toStdString() + ": closed while the desktop asked";
      *outcome = Outcome::kCancelled;
    } else if (timedOut) {
      const int seconds = (step == Step::kSelectSources || step == Step::kStart)
                              ? kQuestionAnswerMs / 1000
                              : kQuickAnswerMs / 1000;
      *outcome = Fail(step, Fault::kNoAnswer, "no answer in " + std::to_string(seconds) + " s");
    } else {
      *outcome = Fail(step, Fault::kWentAway, "the portal went away");
    }
    return std::nullopt;
  }
  if (response.code == 1) {
    failure_ = method.toStdString() + ": refused (1)";
    *outcome = Outcome::kRefused;
    return std::nullopt;
  }
  // Response 0 is success and 1 is the user's refusal, so 2 and anything above end up here.
  if (response.code != 0) {
    *outcome = Fail(step, Fault::kFailed, "response " + std::to_string(response.code));
    return std::nullopt;
  }
  return response.results;
}

ScreenCastPortal::Outcome ScreenCastPortal::Open(const std::string& restoreToken,
                                                 ScreenCastGrant* grant) {
  Close();
  failure_.clear();
  fault_ = Fault::kNone;
  faultDetail_.clear();
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return Fail(Step::kBus, Fault::kNoPortal, "no session bus");
  // Checked before the user is asked anything, because the PipeWire connection arrives as a file
  // descriptor at the very end.
  if (!(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
    return Fail(Step::kBus, Fault::kNoPortal, "the session bus cannot pass file descriptors");
  }
  Outcome outcome = Outcome::kGranted;

  QVariantMap sessionOptions;
  sessionOptions.insert(QStringLiteral("session_handle_token"),
                        QStringLiteral("glimmerbox%1").arg(::getpid()));
  const auto created =
      Request(Step::kCreateSession, QStringLiteral("CreateSession"), {}, sessionOptions, &outcome);
  if (!created) return outcome;
  session = created->value(QStringLiteral("session_handle")).toString();
  if (session.isEmpty()) {
    // The handle is accepted as a plain string or as an object path; toString gives an empty
    // string for the latter.
    session = qdbus_cast<QDBusObjectPath>(created->value(QStringLiteral("session_handle"))).path();
  }
  if (session.isEmpty()) return Fail(Step::kCreateSession, Fault::kBadAnswer, "no session");

  // The cursor as metadata lets the recorder draw its own arrow where the
  // pointer is, and leave it out when not asked for.
  const uint32_t offered =
      PortalProperty(bus, kScreenCast, QStringLiteral("AvailableCursorModes"), kCallTimeoutMs);
  // Takes the first mode offered in the order metadata, hidden, embedded: 7 gives 4, and 3 gives
  // 1. When the property can't be read, `offered` is 0 and the cursor_mode option is left out.
  cursorMode_ = (offered & kCursorMetadata)   ? kCursorMetadata
                : (offered & kCursorHidden)   ? kCursorHidden
                : (offered & kCursorEmbedded) ? kCursorEmbedded
                                              : 0;
  QVariantMap selection;
  selection.insert(QStringLiteral("types"), QVariant::fromValue<uint>(kMonitor));
  // One stream is enough, as ReadFirstStream keeps just the first.
  selection.insert(QStringLiteral("multiple"), false);
  if (cursorMode_ != 0) {
    selection.insert(QStringLiteral("cursor_mode"), QVariant::fromValue<uint>(cursorMode_));
  }
  selection.insert(QStringLiteral("persist_mode"), QVariant::fromValue<uint>(kPersistUntilRevoked));
  if (!restoreToken.empty()) {
    selection.insert(QStringLiteral("restore_token"), QString::fromStdString(restoreToken));
  }
  const QVariant sessionPath = QVariant::fromValue(QDBusObjectPath(session));
  if (!Request(Step::kSelectSources, QStringLiteral("SelectSources"), {sessionPath}, selection,
               &outcome)) {
    return outcome;
  }
  const auto started = Request(Step::kStart, QStringLiteral("Start"), {sessionPath, QString()},
                               QVariantMap(), &outcome);
  if (!started) return outcome;
  if (!ReadFirstStream(started->value(QStringLiteral("streams")), grant)) {
    return Fail(Step::kStart, Fault::kBadAnswer, "no stream");
  }
  // Empty when the portal sends no token, which the next Open treats as having none to restore.
  grant->restoreToken = started->value(QStringLiteral("restore_token")).toString().toStdString();

  QDBusMessage open = QDBusMessage::createMethodCall(kPortalService, kPortalObject, kScreenCast,
                                                     QStringLiteral("OpenPipeWireRemote"));
  open.setArguments({sessionPath, QVariantMap()});
  // This method has no request object: the descriptor is in the direct reply, so Request is not
  // used.
  const QDBusMessage reply = bus.call(open, QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    return Fail(Step::kOpenPipeWireRemote, Fault::kError,
                (reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString());
  }
  const auto descriptor = reply.arguments().first().value<QDBusUnixFileDescriptor>();
  // The message keeps its own descriptor; the grant gets a copy of its own.
  grant->pipeWireFd =
      descriptor.isValid() ? ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
  // Covers both an invalid descriptor and a failed copy. The grant's node and token are already
  // filled in by now, so a caller must go by the outcome and not by the grant's contents.
  if (grant->pipeWireFd < 0) {
    return Fail(Step::kOpenPipeWireRemote, Fault::kBadAnswer, "no descriptor");
  }
  return Outcome::kGranted;
}

}  // namespace platform::portal
