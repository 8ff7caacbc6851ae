#pragma once

#include <cstdint>
#include <vector>

namespace platform::codecs {

// The MPEG-4 Part 2 packet of a P-VOP in which no macroblock is coded: the
// decoder copies the picture before, and every reader counts it as a frame
// (a VOP marked "not coded" is dropped by ffmpeg's decoder instead).
// For the stream libavcodec's mpeg4 encoder makes with a time base of
// 1/`framesPerSecond`: rectangular, progressive, 5-bit quantiser, no
// resync markers or data partitions. `frame` is the frame's number in that
// time base, `lastCoded` that of the encoder's last VOP. Its time stays
// within the second of that VOP (at the second's last frame time when the
// frame lies beyond), so that the encoder's later VOPs, which count seconds
// from their own VOP before, keep their times, and times never go back.
class Mpeg4RepeatVop {
 public:
  Mpeg4RepeatVop(int width, int height, int framesPerSecond);
  const std::vector<uint8_t>& Make(int64_t frame, int64_t lastCoded);

 private:
  int macroblocks;
  int framesPerSecond;
  int timeBits;
  std::vector<uint8_t> out;
};

}  // namespace platform::codecs
