#pragma once

#include <QRect>

namespace glimmerbox {

class CaptureSession;
class CaptureWindow;

// For the developer tools that drive the engine from outside (benchmarks and
// checks), not for the program itself.

// Moves and sizes the session's capture window, through the same command as the common
// tab's arrow buttons, until its hole covers the rectangle exactly, and waits
// until the X server has the window there (the grabber reads the hole's place
// from the server). Runs the event loop meanwhile; false after 5 s.
bool PlaceHoleOver(CaptureSession& session, CaptureWindow& window, const QRect& target);

// User plus system CPU time of the whole process so far.
long ProcessCpuMilliseconds();

}  // namespace glimmerbox
