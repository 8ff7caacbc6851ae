#include "platform/codecs/mpeg4_repeat_vop.h"

#include "platform/codecs/bit_fields.h"

namespace platform::codecs {

Mpeg4RepeatVop::Mpeg4RepeatVop(int width, int height, int framesPerSecond_)
    : macroblocks(((width + 15) / 16) * ((height + 15) / 16)),
      framesPerSecond(framesPerSecond_ > 0 ? framesPerSecond_ : 1) {
  // As the encoder reckons the time increment's width: bits for rate - 1, at least one.
  timeBits = 1;
  while ((1 << timeBits) < framesPerSecond) ++timeBits;
}

const std::vector<uint8_t>& Mpeg4RepeatVop::Make(int64_t frame, int64_t lastCoded) {
  const bool sameSecond = frame / framesPerSecond == lastCoded / framesPerSecond;
  const int64_t increment = sameSecond ? frame % framesPerSecond : framesPerSecond - 1;
  BitWriter vop;
  vop.Bits(0x000001B6, 32);  // VOP start code
  vop.Bits(1, 2);            // P
  vop.Bit(0);                // no second boundary passed (see the header)
  vop.Bit(1);
  vop.Bits(static_cast<uint32_t>(increment), timeBits);
  vop.Bit(1);
  vop.Bit(1);                                        // coded
  vop.Bit(0);                                        // rounding type
  vop.Bits(0, 3);                                    // intra DC threshold
  vop.Bits(2, 5);                                    // quantiser: any, nothing is quantised
  vop.Bits(1, 3);                                    // forward f_code
  for (int i = 0; i < macroblocks; ++i) vop.Bit(1);  // not coded
  // Stuffing: a zero, then ones to the byte boundary.
  vop.Bit(0);
  vop.OnesToByte();
  out = vop.Bytes();
  return out;
}

}  // namespace platform::codecs
