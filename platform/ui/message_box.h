#pragma once

#include <QString>
#include <functional>
#include <string>

namespace platform::ui {

enum class MessageIcon { kExclamation, kError };

// Shows a modal message box with the program's caption, the icon and an OK
// button, owned by the active window, and returns when the user closes it.
// The text is UTF-8. Once the session is ending, no box: see below.
void ShowMessageBox(const std::string& text, MessageIcon icon);
// The same with the question icon and the buttons Yes (the default) and No;
// true when the user answers yes. Where no box can be shown (the session
// ending, no GUI, a test's hook) the text goes where ShowMessageBox sends it
// and the answer is no.
bool AskYesNo(const std::string& text);

// The text as the box shows it: lines may break after each "/" and inside any
// run of 40 characters without a space, so a long path wraps inside the
// screen instead of running off it. Nothing visible is added.
QString WithLineBreakChances(const QString& text);

// The session is ending (logout, Ctrl+C, a closed terminal): from now on no
// box waits for an answer. ShowMessageBox writes the text to stderr and
// returns, and data exchange keeps the old value of a field that fails its
// check instead of stopping there. Any thread; never undone in a process
// (tests undo it with `ending` false).
void SetSessionEnding(bool ending = true);
bool SessionEnding();

// Lets tests see the messages instead of a window. Passing an empty function
// restores the real message box. Returns the previous hook.
using MessageBoxHook = std::function<void(const std::string& text, MessageIcon icon)>;
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

}  // namespace platform::ui
