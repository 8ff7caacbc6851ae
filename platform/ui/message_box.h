#pragma once

#include <functional>
#include <string>

namespace platform::ui {

enum class MessageIcon { kExclamation, kError };

// Shows a modal message box with the program's caption, the icon and an OK
// button, owned by the active window, and returns when the user closes it.
// The text is UTF-8.
void ShowMessageBox(const std::string& text, MessageIcon icon);

// Lets tests see the messages instead of a window. Passing an empty function
// restores the real message box. Returns the previous hook.
using MessageBoxHook = std::function<void(const std::string& text, MessageIcon icon)>;
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

}  // namespace platform::ui
