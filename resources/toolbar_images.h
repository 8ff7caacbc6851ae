#pragma once

#include <QPixmap>

namespace glimmerbox {

// The toolbar image strips, each a row of 16 × 15 images with a transparent
// background: 151 the movie toolbar (start, stop, pause, sound), 154 the
// movie file button, 157 the still file button, 159 the still capture
// button. An unknown id gives a null pixmap.
QPixmap ToolbarBitmap(int id);

}  // namespace glimmerbox
