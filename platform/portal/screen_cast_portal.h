#pragma once

#include <QObject>
#include <QVariantMap>
#include <cstdint>
#include <optional>
#include <string>

namespace platform::portal {

// What the desktop handed over for one monitor: a connection to its PipeWire
// daemon, the stream's node and where the monitor lies on the desktop.
struct ScreenCastGrant {
  int pipeWireFd = -1;  // owned by the grant's holder once returned
  uint32_t node = 0;
  std::optional<std::pair<int, int>> position;  // logical, when the desktop says
  std::optional<std::pair<int, int>> size;      // logical, when the desktop says
  std::string restoreToken;                     // for the next run; empty if none
};

// The desktop's screen-cast portal (org.freedesktop.portal.ScreenCast on the
// session bus): asks for one monitor, once per user when the desktop keeps the
// grant (the restore token), and opens the stream's PipeWire connection.
//
// Every call and every answer waited for has a time limit. While the desktop's
// question is open, input given to this program's windows is dropped (not kept
// for later: a click on stop made then must not stop the movie it started), and
// CancelQuestion ends the wait from a close of the program.
//
// Threads: made, used and destroyed on the GUI thread; Open waits for the
// user's answer in a local event loop.
class ScreenCastPortal {
 public:
  enum class Outcome {
    kGranted,
    kRefused,    // the user said no (response 1)
    kFailed,     // no portal, or it failed: see fault() and failedStep()
    kCancelled,  // CancelQuestion while the desktop asked
  };
  // The step that did not go through.
  enum class Step { kBus, kCreateSession, kSelectSources, kStart, kOpenPipeWireRemote };
  enum class Fault {
    kNone,
    kNoPortal,   // no session bus, or no portal on it
    kFailed,     // the portal answered that it failed (response 2, or another code)
    kError,      // the call came back with a D-Bus error
    kNoAnswer,   // no answer within the time limit
    kWentAway,   // the portal left the bus before it answered
    kBadAnswer,  // an answer without what it must hold
  };

  ScreenCastPortal() = default;
  ~ScreenCastPortal();  // closes the portal session, which ends its stream
  ScreenCastPortal(const ScreenCastPortal&) = delete;
  ScreenCastPortal& operator=(const ScreenCastPortal&) = delete;

  // Asks for a monitor with the cursor as metadata where offered, the grant
  // kept until revoked, restoring `restoreToken`'s earlier grant when given.
  Outcome Open(const std::string& restoreToken, ScreenCastGrant* grant);
  // Why the last Open did not grant, for a log (names the call and the error).
  const std::string& failure() const { return failure_; }
  Step failedStep() const { return failedStep_; }
  Fault fault() const { return fault_; }
  // The D-Bus error's message, or the response code, of the failure.
  const std::string& faultDetail() const { return faultDetail_; }
  // The cursor mode asked for: 4 metadata, 1 hidden, 2 embedded.
  uint32_t cursorMode() const { return cursorMode_; }

  // Ends the wait for the desktop's answer of the Open in progress, if any:
  // its request is closed (the desktop takes its question away) and Open
  // returns kCancelled. True when a question was open. GUI thread.
  static bool CancelQuestion();

 private:
  std::optional<QVariantMap> Request(Step step, const QString& method,
                                     const QList<QVariant>& arguments, QVariantMap options,
                                     Outcome* outcome);
  Outcome Fail(Step step, Fault fault, const std::string& detail);
  void Close();

  QString session;
  std::string failure_;
  Step failedStep_ = Step::kBus;
  Fault fault_ = Fault::kNone;
  std::string faultDetail_;
  uint32_t cursorMode_ = 0;
  uint32_t requestCount = 0;
};

// Receives one Response signal of a portal request and ends a local loop.
class PortalResponse : public QObject {
  Q_OBJECT
 public:
  bool answered = false;
  uint32_t code = 2;
  QVariantMap results;
 signals:
  void Answered();
 public slots:
  void OnResponse(uint response, const QVariantMap& values);
};

}  // namespace platform::portal
