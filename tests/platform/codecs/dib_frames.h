#pragma once

#include <cstdint>
#include <vector>

#include "platform/formats/bitmap_info.h"

namespace codectest {

// Frame `index` of a moving test picture (gradients, a moving block, fine
// stripes) as a DIB of `header`'s layout, unused bytes of 32-bit pixels 0xFF.
void PaintFrame(const platform::BitmapInfoHeader& header, int index, std::vector<uint8_t>& dib);

// The same picture as top-down B,G,R bytes, 5-bit colours widened by repeating their high bits.
std::vector<uint8_t> DibToBgr24(const platform::BitmapInfoHeader& header,
                                const std::vector<uint8_t>& dib);

}  // namespace codectest
