#pragma once

// The main() of a test program that runs on one private desktop: linking the
// test_desktop_main library brings it. It starts the desktop the program asks
// for before the first test, points the process (and what it starts) at it,
// runs the tests inside a QApplication on it, and stops it after the last.

#include <functional>

#include "support/test_desktop.h"

namespace testsupport {

// Each such test program defines this: the desktop it needs, chosen from its
// command line (gtest's own options already taken out).
DesktopOptions DesktopOfThisProgram(int argc, char** argv);

// The desktop of the running test program.
Desktop& TheDesktop();

// Lets the GUI thread run until `done` holds or `limitMs` has passed; true
// when it held. The limit is a bound for a slow machine, never an expected time.
bool ProcessUntil(const std::function<bool()>& done, int limitMs = 5000);

}  // namespace testsupport
