#pragma once

#include <cstdint>

#include "platform/formats/bitmap_info.h"

namespace glimmerbox {

// Saves one grabbed frame as an uncompressed Windows bitmap: the 14-byte file
// header, the frame's 40-byte information header unchanged, then biSizeImage
// pixel bytes exactly as grabbed (bottom-up rows, no colour table). An
// existing file of that name is replaced. Returns false, writing no file, for
// a frame without a picture (zero width or height, a depth other than 16, 24
// or 32 bits, or fewer pixel bytes than its rows need) and when the file
// cannot be created; returns false too when a write or the close fails, in
// which case the partly written file stays.
bool WriteBmpFile(const platform::BitmapInfoHeader* header, const uint8_t* pixels,
                  const char* fileName);

// The same into a file already open for writing (an empty one the caller
// created); takes the descriptor and closes it, also when it returns false.
bool WriteBmpToDescriptor(const platform::BitmapInfoHeader* header, const uint8_t* pixels, int fd);

}  // namespace glimmerbox
