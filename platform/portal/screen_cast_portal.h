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
// Threads: made, used and destroyed on the GUI thread; Open waits for the
// user's answer in a local event loop.
class ScreenCastPortal {
 public:
  enum class Outcome { kGranted, kRefused, kUnavailable };

  ScreenCastPortal() = default;
  ~ScreenCastPortal();  // closes the portal session, which ends its stream
  ScreenCastPortal(const ScreenCastPortal&) = delete;
  ScreenCastPortal& operator=(const ScreenCastPortal&) = delete;

  // Asks for a monitor with the cursor as metadata where offered, the grant
  // kept until revoked, restoring `restoreToken`'s earlier grant when given.
  // kRefused: the user said no; kUnavailable: no portal, or it failed.
  Outcome Open(const std::string& restoreToken, ScreenCastGrant* grant);
  // Why the last Open did not grant, for a log.
  const std::string& failure() const { return failure_; }
  // The cursor mode asked for: 4 metadata, 1 hidden, 2 embedded.
  uint32_t cursorMode() const { return cursorMode_; }

 private:
  std::optional<QVariantMap> Request(const QString& method, const QList<QVariant>& arguments,
                                     QVariantMap options, Outcome* outcome);
  void Close();

  QString session_;
  std::string failure_;
  uint32_t cursorMode_ = 0;
  uint32_t requestCount_ = 0;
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
