#pragma once

namespace platform::screen {

// Whether an X server accepts a connection at the given display name (null:
// $DISPLAY). Used before starting Qt, whose X11 platform aborts the process
// when it cannot connect.
bool XServerAnswers(const char* displayName);

// The bits per pixel of the display's default screen (its root window's
// depth as the server stores it: 8, 16, 24 or 32); 0 when no X server
// answers. Qt cannot paint on a screen of fewer than 16 and crashes there, so
// the program asks before starting it.
int ScreenBitsPerPixel(const char* displayName);

}  // namespace platform::screen
