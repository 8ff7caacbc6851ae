#pragma once

#include <QIcon>

namespace glimmerbox {

// Icon 128: the program's own icon.
QIcon ProgramIcon();

// What the tray icon shows: no movie, a movie recording, a movie paused.
enum class RecordingLook { kIdle, kRecording, kPaused };

// The tray icon of each look: drawn here, and named by the icon theme's name
// for it (the program's own icon, "media-record", "media-playback-pause"), so
// that a panel may draw its theme's picture instead.
QIcon TrayIcon(RecordingLook look);

}  // namespace glimmerbox
