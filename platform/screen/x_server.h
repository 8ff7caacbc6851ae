#pragma once

namespace platform::screen {

// Whether an X server accepts a connection at the given display name (null:
// $DISPLAY). Used before starting Qt, whose X11 platform aborts the process
// when it cannot connect.
bool XServerAnswers(const char* displayName);

}  // namespace platform::screen
