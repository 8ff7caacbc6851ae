#pragma once

#include <cstdint>

#include "platform/codecs/compressor.h"
#include "platform/formats/bitmap_info.h"
#include "platform/formats/fourcc.h"

namespace platform::codecs {

inline constexpr uint32_t kCompVarsValid = 1;
inline constexpr FourCC kCompressorTypeVideo{"vidc"};
inline constexpr int32_t kQualityDefault = -1;

// The user's compressor choice, as the choice dialog reads and updates it.
struct CompressorChoice {
  uint32_t cbSize = 64;
  uint32_t dwFlags = 0;
  const CompressorInfo* hic = nullptr;  // the opened compressor; nullptr: none
  FourCC fccType;
  FourCC fccHandler;
  int32_t lKey = 0;       // key-frame interval in frames, 0: codec default
  int32_t lDataRate = 0;  // kilobytes per second, 0: none
  int32_t lQ = kQualityDefault;
};

// Opens the compressor with this code: nullptr when it is not installed.
inline const CompressorInfo* OpenCompressor(FourCC code) { return FindCompressor(code); }

// Runs the modal choice dialog over the compressors that accept `input`.
// OK updates `choice` and returns true; Cancel leaves it untouched and returns false.
bool RunCompressorChoiceDialog(CompressorChoice& choice, const BitmapInfoHeader& input);

}  // namespace platform::codecs
