#pragma once

class QDialog;

namespace platform::ui {

// Runs `dialog` modal to its owner window only, as a dialog box with an owner
// does on Windows: the owner (and its owners) take no input until it closes,
// while every other top-level window of the program (the capture window)
// stays live. A dialog without a parent is owned by the modal window on top,
// else the active window; with neither it blocks no other window. Returns
// the dialog's result. GUI thread.
int RunOwnedModal(QDialog& dialog);

}  // namespace platform::ui
