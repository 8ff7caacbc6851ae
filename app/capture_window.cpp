#include "app/capture_window.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <vector>

#include "platform/ui/dialog_units.h"
#include "platform/ui/system_metrics.h"
#include "resources/catalogue/texts.h"

namespace glimmerbox {

using platform::ui::SystemMetrics;

namespace {

constexpr int kStatusPartRight = 60;  // right edge of the status bar's first part

// The client area is the window less its border and caption.
int ClientWidth(int outerWidth) { return outerWidth - 2 * SystemMetrics::kFrameX; }
int ClientHeight(int outerHeight) {
  return outerHeight - 2 * SystemMetrics::kFrameY - SystemMetrics::kSmallCaption;
}

xcb_atom_t Atom(xcb_connection_t* connection, std::string_view name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data()),
      nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

// Takes _NET_WM_SYNC_REQUEST out of the window's protocols. With it a window
// manager resizing the window waits, at each step, for the toolkit to say it
// has drawn the new size, which it says only after showing its own store; a
// window drawn on screen never would, and the manager's steps would lag
// behind the pointer (and the hole's shape behind the window's size).
void StopAskingForSync(xcb_connection_t* connection, xcb_window_t window) {
  const xcb_atom_t protocols = Atom(connection, "WM_PROTOCOLS");
  const xcb_atom_t sync = Atom(connection, "_NET_WM_SYNC_REQUEST");
  if (protocols == XCB_ATOM_NONE || sync == XCB_ATOM_NONE) return;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, protocols, XCB_ATOM_ATOM, 0, 64),
      nullptr);
  if (reply == nullptr) return;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
  const int count = xcb_get_property_value_length(reply) / static_cast<int>(sizeof(xcb_atom_t));
  std::vector<xcb_atom_t> kept;
  std::copy_if(atoms, atoms + count, std::back_inserter(kept),
               [sync](xcb_atom_t atom) { return atom != sync; });
  std::free(reply);
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, protocols, XCB_ATOM_ATOM, 32,
                      static_cast<uint32_t>(kept.size()), kept.data());
}

}  // namespace

QSize CaptureWindow::InitialSize() {
  return QSize(2 * SystemMetrics::kFrameX + 320,
               2 * SystemMetrics::kSmallCaption + 3 * SystemMetrics::kFrameY + 240);
}

// The hole must keep at least one pixel each way.
QSize CaptureWindow::MinimumSize() {
  return QSize(2 * SystemMetrics::kFrameX + 1,
               2 * SystemMetrics::kSmallCaption + 3 * SystemMetrics::kFrameY + 1);
}

QFont CaptureWindow::CaptionFont() {
  QFont font = platform::ui::SmallCaptionFont();
  font.setPixelSize(SystemMetrics::kSmallCaption - 5);
  font.setBold(true);
  return font;
}

QFont CaptureWindow::StatusFont() {
  // The status bar shares the dialogs' face, as a status bar does on the desktop.
  QFont font = platform::ui::DialogFont();
  font.setPixelSize(11);
  return font;
}

CaptureWindow::CaptureWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus) {
  setObjectName(QStringLiteral("CaptureWindow"));
  setWindowTitle(QString::fromUtf8(texts::kCaptureWindowTitle));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setMouseTracking(true);
  setMinimumSize(MinimumSize());
  resize(InitialSize());
  UpdateRegion();
  NameWindowClass();
  AskForNoShadow();
  DrawOnServerIfPossible();
}

CaptureWindow::~CaptureWindow() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (serverGc != 0 && x11 != nullptr && x11->connection() != nullptr) {
    xcb_free_gc(x11->connection(), serverGc);
  }
}

void CaptureWindow::DrawOnServerIfPossible() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return;
  // The toolkit's store for a window is as large as the window (33 MB for a
  // frame around a 4K screen) though only the thin frame around the hole is
  // ever seen. Painted on screen, the frame goes to the server in small bands
  // and nothing the window's size stays in the program.
  xcb_connection_t* connection = x11->connection();
  const auto window = static_cast<xcb_window_t>(winId());
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
  if (geometry == nullptr) return;
  serverDepth = geometry->depth;
  std::free(geometry);
  // Bands are drawn as 32-bit pixels, what a 24- or 32-bit window takes.
  const xcb_setup_t* setup = xcb_get_setup(connection);
  if ((serverDepth != 24 && serverDepth != 32) ||
      setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
    return;
  }
  StopAskingForSync(connection, window);
  serverGc = xcb_generate_id(connection);
  xcb_create_gc(connection, serverGc, window, 0, nullptr);
  setAttribute(Qt::WA_PaintOnScreen);
}

void CaptureWindow::NameWindowClass() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  // Not on an X server (the offscreen platform may answer without a connection).
  if (x11 == nullptr || x11->connection() == nullptr) return;
  // The toolkit gives every window the program's class; window managers and
  // tools tell this one apart by its own. Set before it is first mapped.
  static constexpr char kInstanceAndClass[] = "glimmerbox\0CaptureWindow";
  xcb_connection_t* connection = x11->connection();
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(winId()),
                      XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof kInstanceAndClass,
                      kInstanceAndClass);
  xcb_flush(connection);
}

void CaptureWindow::AskForNoShadow() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return;
  // A compositing window manager (mutter) draws a drop shadow under every
  // opaque window without a frame of its own, and the hole shows it: a dark
  // band inside each edge of every frame. Frame extents of the client's own
  // (zero, as the window draws its frame itself) tell it there is none to add.
  xcb_connection_t* connection = x11->connection();
  const xcb_atom_t extentsAtom = Atom(connection, "_GTK_FRAME_EXTENTS");
  if (extentsAtom == XCB_ATOM_NONE) return;
  const uint32_t extents[4] = {0, 0, 0, 0};  // left, right, top, bottom
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(winId()),
                      extentsAtom, XCB_ATOM_CARDINAL, 32, 4, extents);
  xcb_flush(connection);
}

QRect CaptureWindow::HoleRect() const {
  return QRect(SystemMetrics::kFrameX, SystemMetrics::kFrameY + SystemMetrics::kSmallCaption,
               holeWidth(), holeHeight());
}

QRect CaptureWindow::DeviceHoleRect() const {
  std::lock_guard guard(deviceHoleLock);
  return deviceHole;
}

uint32_t CaptureWindow::NativeWindowId() { return static_cast<uint32_t>(winId()); }

void CaptureWindow::UpdateRegion() {
  const int clientW = ClientWidth(width());
  const int clientH = ClientHeight(height());
  holeWidth_.store(clientW, std::memory_order_relaxed);
  holeHeight_.store(clientH - SystemMetrics::kFrameY - SystemMetrics::kSmallCaption,
                    std::memory_order_relaxed);
  const QRegion outer(0, 0, clientW + 2 * SystemMetrics::kFrameX,
                      clientH + 2 * SystemMetrics::kFrameY + SystemMetrics::kSmallCaption);
  setMask(outer.subtracted(QRegion(HoleRect())));
  // The toolkit hands the mask to the server scaled to device pixels and
  // rounded as QRectF::toRect rounds, so this is the hole the server has.
  QRect device = QRectF(QPointF(HoleRect().topLeft()) * devicePixelRatio(),
                        QSizeF(HoleRect().size()) * devicePixelRatio())
                     .toRect();
  {
    std::lock_guard guard(deviceHoleLock);
    // A movie's frames keep the size it started with. On a scaled desktop the
    // window's size in its own units can still move by one after the lock
    // (the server's size divided by the scale and rounded), which would
    // otherwise change the frame size in the middle of a movie.
    if (sizeLocked) device.setSize(deviceHole.size());
    deviceHole = device;
  }
  // The size the movie gets: on a scaled desktop more than the window's units.
  statusText = QStringLiteral("%1x%2").arg(device.width()).arg(device.height());
  update();
}

void CaptureWindow::resizeEvent(QResizeEvent*) { UpdateRegion(); }

bool CaptureWindow::event(QEvent* event) {
  // On another screen the scale, and with it the hole in device pixels, may change.
  if (event->type() == QEvent::ScreenChangeInternal) UpdateRegion();
  return QWidget::event(event);
}

void CaptureWindow::paintEvent(QPaintEvent* event) {
  // Rendered into an image (QWidget::render) the painter is redirected there.
  if (serverGc != 0 && redirected(nullptr) == nullptr) {
    PaintOnServer(event->region());
    return;
  }
  QPainter p(this);
  PaintFrame(p);
}

void CaptureWindow::PaintOnServer(const QRegion& region) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return;
  xcb_connection_t* connection = x11->connection();
  const auto window = static_cast<xcb_window_t>(winId());
  const qreal scale = devicePixelRatio();
  // One request carries at most this many bytes of pixels.
  const size_t maxBytes = static_cast<size_t>(xcb_get_maximum_request_length(connection)) * 4 - 64;
  for (const QRect& part : region.intersected(mask().isEmpty() ? QRegion(rect()) : mask())) {
    const QRect device = QRectF(QPointF(part.topLeft()) * scale, QSizeF(part.size()) * scale)
                             .toAlignedRect()
                             .intersected(QRect(QPoint(0, 0), size() * scale));
    if (device.isEmpty()) continue;
    QImage band(device.size(), QImage::Format_RGB32);
    band.fill(palette().color(QPalette::Window));
    {
      QPainter p(&band);
      p.scale(scale, scale);
      p.translate(-QPointF(device.topLeft()) / scale);
      PaintFrame(p);
    }
    const size_t rowBytes = static_cast<size_t>(band.bytesPerLine());
    const int rowsPerRequest = std::max<int>(1, static_cast<int>(maxBytes / rowBytes));
    for (int y = 0; y < band.height(); y += rowsPerRequest) {
      const int rows = std::min(rowsPerRequest, band.height() - y);
      xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, serverGc,
                    static_cast<uint16_t>(band.width()), static_cast<uint16_t>(rows),
                    static_cast<int16_t>(device.left()), static_cast<int16_t>(device.top() + y), 0,
                    serverDepth, static_cast<uint32_t>(rowBytes * rows), band.constScanLine(y));
    }
  }
  xcb_flush(connection);
}

void CaptureWindow::PaintFrame(QPainter& p) const {
  const QPalette& pal = palette();
  // Border.
  p.fillRect(rect(),
             sizeLocked ? pal.color(QPalette::Window).darker(115) : pal.color(QPalette::Window));
  p.setPen(pal.color(QPalette::Dark));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  // Caption.
  const QRect caption(SystemMetrics::kFrameX, SystemMetrics::kFrameY, ClientWidth(width()),
                      SystemMetrics::kSmallCaption);
  p.fillRect(caption, pal.color(QPalette::Highlight));
  p.setPen(pal.color(QPalette::HighlightedText));
  p.setFont(captionFont);
  p.drawText(caption.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft, windowTitle());
  // Status bar in the strip below the hole: two parts, the first 60 pixels wide.
  const QRect hole = HoleRect();
  const QRect status(hole.left(), hole.bottom() + 1, hole.width(),
                     SystemMetrics::kFrameY + SystemMetrics::kSmallCaption);
  p.fillRect(status, pal.color(QPalette::Window));
  p.setPen(pal.color(QPalette::Mid));
  const QRect part0(status.left(), status.top() + 2, kStatusPartRight - 2, status.height() - 3);
  const QRect part1(status.left() + kStatusPartRight, status.top() + 2,
                    status.width() - kStatusPartRight - 1, status.height() - 3);
  p.drawRect(part0);
  if (part1.width() > 0) p.drawRect(part1);
  p.setPen(pal.color(QPalette::WindowText));
  p.setFont(statusFont);
  p.drawText(part0.adjusted(3, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, statusText);
}

Qt::Edges CaptureWindow::EdgesAt(QPoint p) const {
  Qt::Edges edges;
  if (p.x() < SystemMetrics::kFrameX) edges |= Qt::LeftEdge;
  if (p.x() >= width() - SystemMetrics::kFrameX) edges |= Qt::RightEdge;
  if (p.y() < SystemMetrics::kFrameY) edges |= Qt::TopEdge;
  if (p.y() >= height() - SystemMetrics::kFrameY) edges |= Qt::BottomEdge;
  return edges;
}

void CaptureWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint p = event->position().toPoint();
  const Qt::Edges edges = EdgesAt(p);
  QWindow* window = windowHandle();
  if (edges != Qt::Edges()) {
    if (sizeLocked) return;
    // A window manager does the sizing itself; without one we do it by hand.
    if (window != nullptr && window->startSystemResize(edges)) return;
    drag = Drag::kResize;
    dragEdges = edges;
  } else {
    if (window != nullptr && window->startSystemMove()) return;
    drag = Drag::kMove;
  }
  dragStartGlobal = event->globalPosition().toPoint();
  dragStartGeometry = geometry();
}

void CaptureWindow::mouseMoveEvent(QMouseEvent* event) {
  if (drag == Drag::kNone) {
    const Qt::Edges edges = sizeLocked ? Qt::Edges() : EdgesAt(event->position().toPoint());
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
      const bool mainDiagonal = ((edges & Qt::LeftEdge) && (edges & Qt::TopEdge)) ||
                                ((edges & Qt::RightEdge) && (edges & Qt::BottomEdge));
      setCursor(mainDiagonal ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
    } else if (horizontal) {
      setCursor(Qt::SizeHorCursor);
    } else if (vertical) {
      setCursor(Qt::SizeVerCursor);
    } else {
      setCursor(Qt::ArrowCursor);
    }
    return;
  }
  const QPoint delta = event->globalPosition().toPoint() - dragStartGlobal;
  QRect g = dragStartGeometry;
  if (drag == Drag::kMove) {
    move(g.topLeft() + delta);
    return;
  }
  const QSize min = minimumSize();
  if (dragEdges & Qt::LeftEdge)
    g.setLeft(std::min(g.left() + delta.x(), g.right() - min.width() + 1));
  if (dragEdges & Qt::RightEdge)
    g.setRight(std::max(g.right() + delta.x(), g.left() + min.width() - 1));
  if (dragEdges & Qt::TopEdge)
    g.setTop(std::min(g.top() + delta.y(), g.bottom() - min.height() + 1));
  if (dragEdges & Qt::BottomEdge)
    g.setBottom(std::max(g.bottom() + delta.y(), g.top() + min.height() - 1));
  setGeometry(g);
}

void CaptureWindow::mouseReleaseEvent(QMouseEvent*) { drag = Drag::kNone; }

bool CaptureWindow::LockSize() {
  sizeLocked = true;
  if (drag == Drag::kResize) drag = Drag::kNone;
  // Nothing, not even a window manager, may change the frame size of a movie.
  setFixedSize(size());
  update();
  return true;
}

bool CaptureWindow::UnlockSize() {
  sizeLocked = false;
  setMinimumSize(MinimumSize());
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  update();
  return true;
}

bool CaptureWindow::MoveBy(int dx, int dy, int dWidth, int dHeight) {
  if ((dx != 0 || dy != 0) && !MoveOnServer(dx, dy)) move(pos() + QPoint(dx, dy));
  // Sizes go in the toolkit's units: on a scaled desktop it keeps a window's
  // size a whole number of them, so one step is the scale's device pixels.
  if (!sizeLocked && (dWidth != 0 || dHeight != 0)) {
    resize(width() + dWidth, height() + dHeight);
  }
  return true;
}

bool CaptureWindow::MoveOnServer(int dx, int dy) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr || !isVisible()) return false;
  xcb_connection_t* connection = x11->connection();
  const auto window = static_cast<xcb_window_t>(winId());
  // Where the window is now, from the server, in device pixels: the
  // toolkit's copy is in its own units and lags behind requests the window
  // manager has not answered yet, so one click could undo another.
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
  if (geometry == nullptr) return false;
  const xcb_window_t root = geometry->root;
  std::free(geometry);
  xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
      connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
  if (origin == nullptr) return false;
  const QPoint now(origin->dst_x, origin->dst_y);
  std::free(origin);
  // A window manager moves the window only once it has read our requests:
  // while the server shows a place between where a run of steps began and
  // its last target, the window is still on its way there and the next step
  // goes on from that target. Anywhere else (moved by the user, say), a new
  // run begins where the window is.
  const QRect onTheWay = QRect(requestedFrom, requestedTo).normalized();
  if (!requestPending || !onTheWay.contains(now)) {
    requestedFrom = now;
    requestedTo = now;
  }
  requestedTo += QPoint(dx, dy);
  requestPending = true;
  const uint32_t values[] = {static_cast<uint32_t>(requestedTo.x()),
                             static_cast<uint32_t>(requestedTo.y())};
  xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
  xcb_flush(connection);
  return true;
}

}  // namespace glimmerbox
