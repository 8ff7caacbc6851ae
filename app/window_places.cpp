/*
 * Works out where two windows stand side by side, and turns a window's rectangle into text and
 * back. The functions keep no state and use only the rectangles passed in. Far edges are computed
 * as x + width and y + height, one past the last unit, because QRect's own right() and bottom()
 * are one less.
 */
#include "app/window_places.h"

#include <QString>
#include <QStringList>
#include <algorithm>

#include "platform/ui/system_metrics.h"

namespace glimmerbox {

namespace {

// Keeps [start, start + length) inside [low, high) where it fits, else at `low`.
int Clamp(int start, int length, int low, int high) {
  // The max is applied last so that `low` wins: length 1200 in [0, 1000) gives at most -200, then
  // 0.
  return std::max(low, std::min(start, high - length));
}

}  // namespace

QRect FirstCapturePlace(const QRect& available, QSize captureSize, QSize mainFrameSize) {
  // With 1920 available from 0, a capture width of 640 and a main frame of 400, the pair is 1056
  // wide and x is 432.
  const int pairWidth = captureSize.width() + kWindowGap + mainFrameSize.width();
  const int x = Clamp(available.x() + (available.width() - pairWidth) / 2, pairWidth, available.x(),
                      available.x() + available.width());
  const int y = Clamp(available.y() + (available.height() - captureSize.height()) / 2,
                      captureSize.height(), available.y(), available.y() + available.height());
  return QRect(QPoint(x, y), captureSize);
}

std::optional<QPoint> MainBeside(const QRect& available, const QRect& capture,
                                 QSize mainFrameSize) {
  const int right = available.x() + available.width();
  int x;
  // A frame ending exactly at the edge still fits.
  if (capture.x() + capture.width() + kWindowGap + mainFrameSize.width() <= right) {
    x = capture.x() + capture.width() + kWindowGap;
  } else if (capture.x() - kWindowGap - mainFrameSize.width() >= available.x()) {
    x = capture.x() - kWindowGap - mainFrameSize.width();
  } else {
    return std::nullopt;
  }
  const int y = Clamp(capture.y() + (capture.height() - mainFrameSize.height()) / 2,
                      mainFrameSize.height(), available.y(), available.y() + available.height());
  return QPoint(x, y);
}

std::string FormatWindowPlace(const QRect& window) {
  return QStringLiteral("%1,%2,%3,%4")
      .arg(window.x())
      .arg(window.y())
      .arg(window.width())
      .arg(window.height())
      .toStdString();
}

std::optional<QRect> ParseWindowPlace(std::string_view text) {
  const QStringList parts =
      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).split(u',');
  // Empty parts are kept by the split, so "1,,3,4" passes this count and fails in toInt below.
  if (parts.size() != 4) return std::nullopt;
  int values[4];
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    values[i] = parts[i].toInt(&ok);
    if (!ok) return std::nullopt;
  }
  // Only the size must be positive; x and y may be negative, as on a monitor left of the primary
  // one.
  if (values[2] <= 0 || values[3] <= 0) return std::nullopt;
  return QRect(values[0], values[1], values[2], values[3]);
}

bool CaptionOnAScreen(const QRect& window, const QList<QRect>& screens) {
  using platform::ui::SystemMetrics;
  // `window` is taken as the outer frame, so the caption starts kFrameY below its top.
  const QPoint captionMiddle(window.x() + window.width() / 2, window.y() + SystemMetrics::kFrameY +
                                                                  SystemMetrics::kSmallCaption / 2);
  return std::any_of(screens.begin(), screens.end(),
                     [&](const QRect& screen) { return screen.contains(captionMiddle); });
}

}  // namespace glimmerbox
