#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/formats/bitmap_info.h"

namespace codectest {

// Decodes a compressed stream in-process with libavcodec's own decoder, set up
// from the stored format as an AVI reader would, and gives each picture back
// as top-down B,G,R bytes after a round through the frames' own pixel layout.
class PacketDecoder {
 public:
  PacketDecoder(const std::string& decoderName, const std::vector<uint8_t>& storedFormat);
  ~PacketDecoder();
  bool ok() const;
  bool Decode(const uint8_t* data, size_t size);
  bool Finish();
  const std::vector<std::vector<uint8_t>>& pictures() const { return pictures_; }

 private:
  bool Drain();
  struct State;
  std::unique_ptr<State> state;
  std::vector<std::vector<uint8_t>> pictures_;
};

// True when two B,G,R pictures match exactly in the colour depth of frames
// with `dibBitCount` bits per pixel (5 bits a colour for 16-bit frames).
bool SamePicture(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                 uint16_t dibBitCount);

// Lowest PSNR a lossy codec at its default quality must reach on the test
// picture; sharp coloured edges under 4:2:0 keep it near 27 dB.
inline constexpr double kLossyPsnrFloor = 25.0;

// Peak signal-to-noise ratio of two equal-sized byte pictures, in dB.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace codectest
