#pragma once

#include <cstdint>

#include "platform/formats/bitmap_info.h"

namespace glimmerbox {

// Saves one grabbed frame (bottom-up rows of 16-, 24- or 32-bit pixels) as a
// baseline JFIF JPEG at a quality from 0 to 100, replacing an existing file.
// Returns false without touching the disk for a quality out of range, a
// missing argument, or a frame without a picture (zero width or height, an
// unknown depth, a size JPEG cannot hold). Returns false when the file cannot
// be opened, and when the library reports an error (a full disk, for one):
// the file is then closed, a partly written file may stay, and the program
// goes on.
bool WriteJpegFile(const platform::BitmapInfoHeader* header, const uint8_t* pixels, int quality,
                   const char* fileName);

// The same into a file already open for writing (an empty one the caller
// created); takes the descriptor and closes it, also when it returns false.
bool WriteJpegToDescriptor(const platform::BitmapInfoHeader* header, const uint8_t* pixels,
                           int quality, int fd);

// Fills rows (biHeight rows, each at least 3 x biWidth bytes) with the frame
// as top-down red, green, blue bytes: output row 0 comes from the last stored
// row. 16-bit 5-5-5 levels are widened with a fixed table (level 1 gives 16,
// level 31 gives 255). Returns false, filling nothing, when an argument is
// missing, rowLength is below 3 x biWidth, or the frame has no picture.
bool ConvertFrameToRgbRows(const platform::BitmapInfoHeader* header, const uint8_t* pixels,
                           int rowLength, uint8_t** rows);

}  // namespace glimmerbox
