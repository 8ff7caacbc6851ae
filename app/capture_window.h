#pragma once

#include <QRect>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "capture/capture_area.h"

class QPainter;

namespace glimmerbox {

// The always-on-top frame that marks the recorded area: its own caption,
// sizing border and two-part status bar around a see-through hole. Whatever
// lies beneath the hole is what gets grabbed. The window's shape is the outer
// rectangle less the hole, so the hole also lets clicks through. On an X
// server the frame is drawn straight onto the window, a band at a time: the
// toolkit's store would be the window's size, though only the frame shows
// (33 MB for a frame around a 4K screen). It is the
// engine's capture area. A widget: used on the GUI thread, except for the
// hole's size and device rectangle, which the grabbing thread reads.
class CaptureWindow : public QWidget, public CaptureArea {
 public:
  CaptureWindow();
  ~CaptureWindow() override;

  // Any thread.
  int holeWidth() const { return holeWidth_.load(std::memory_order_relaxed); }
  int holeHeight() const { return holeHeight_.load(std::memory_order_relaxed); }
  // Where the hole lies in window coordinates.
  QRect HoleRect() const;
  // The same in the window's device pixels, as the X server has the hole
  // (differs on a scaled desktop). Safe from any thread.
  QRect DeviceHoleRect() const override;
  // The X window id, for reading the hole's position from the server.
  uint32_t NativeWindowId() override;
  QString StatusText() const { return statusText; }

  bool LockSize() override;
  bool UnlockSize() override;
  bool SizeLocked() const { return sizeLocked; }
  // Moves the window by device pixels from where the X server has it, and
  // changes its size by the toolkit's units (not while the size is locked).
  bool MoveBy(int dx, int dy, int dWidth, int dHeight) override;

  static QSize InitialSize();
  static QSize MinimumSize();

 protected:
  void paintEvent(QPaintEvent* event) override;
  // None: on an X server the frame is drawn straight into the window.
  QPaintEngine* paintEngine() const override { return nullptr; }
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void UpdateRegion();
  void PaintFrame(QPainter& p) const;
  // The faces are looked up once: a paint draws the frame a band at a time.
  static QFont CaptionFont();
  static QFont StatusFont();
  // Draws the frame's part in `region` onto the window on the X server, a
  // band at a time, so no store the size of the window is kept by the client.
  void PaintOnServer(const QRegion& region);
  void DrawOnServerIfPossible();
  void NameWindowClass();
  void AskForNoShadow();
  bool MoveOnServer(int dx, int dy);
  Qt::Edges EdgesAt(QPoint p) const;

  // Written on the GUI thread when the window is resized, read by the grabber.
  std::atomic<int> holeWidth_{0};
  std::atomic<int> holeHeight_{0};
  // Guards `deviceHole`.
  mutable std::mutex deviceHoleLock;
  QRect deviceHole;
  QString statusText;
  const QFont captionFont = CaptionFont();
  const QFont statusFont = StatusFont();
  bool sizeLocked = false;
  // Set when the frame is drawn on the server (see DrawOnServerIfPossible).
  uint32_t serverGc = 0;
  uint8_t serverDepth = 0;

  // The run of moves asked of the X server: where it began, where it ends.
  bool requestPending = false;
  QPoint requestedFrom;
  QPoint requestedTo;

  // Hand-made dragging for when no window manager takes the move or resize.
  enum class Drag { kNone, kMove, kResize };
  Drag drag = Drag::kNone;
  Qt::Edges dragEdges;
  QPoint dragStartGlobal;
  QRect dragStartGeometry;
};

}  // namespace glimmerbox
