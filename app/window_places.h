#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>
#include <string>
#include <string_view>

namespace glimmerbox {

// Where the capture window and the main window go when the program starts.
// Rectangles are in the toolkit's units on the virtual desktop; the main
// window is placed by its frame (its outer edge, title bar included).

// The gap between the two windows when they are placed side by side.
inline constexpr int kWindowGap = 16;

// First start: the capture window on the left, the main window to its right,
// the pair centred on `available` (the screen less its panels). On a screen
// too narrow for both, the capture window takes the left edge.
QRect FirstCapturePlace(const QRect& available, QSize captureSize, QSize mainFrameSize);

// The main window's frame beside `capture`: to its right, else to its left,
// centred on it vertically as far as `available` allows; none where neither
// side has room (the main window is then centred on the screen).
std::optional<QPoint> MainBeside(const QRect& available, const QRect& capture, QSize mainFrameSize);

// The remembered capture window as the settings file holds it: "x,y,width,height".
std::string FormatWindowPlace(const QRect& window);
// None for text that is not four whole numbers with a positive size.
std::optional<QRect> ParseWindowPlace(std::string_view text);

// Whether a remembered place can be used: the middle of the window's caption
// lies on one of `screens` (a monitor unplugged since leaves it nowhere), so
// the user can take hold of it.
bool CaptionOnAScreen(const QRect& window, const QList<QRect>& screens);

}  // namespace glimmerbox
