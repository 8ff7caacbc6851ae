#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "platform/codecs/compressor.h"
#include "platform/formats/fourcc.h"

namespace platform::codecs {

// How a codec spreads its work over the cores.
enum class Threading {
  kOne,     // one thread
  kSlices,  // each frame cut into slices worked on at once; no delay
  // One thread while one core keeps up with the frames, slices above: every
  // frame's packet comes out before the next frame goes in.
  kOneThenSlices,
};

// How a codec turns the 0..10000 quality into its own scale.
enum class QualityScale {
  kNone,    // lossless: quality and data rate do not apply
  kQScale,  // fixed quantiser 31..1, set on every frame
  kCrf,     // x264's constant rate factor
};

// Everything that tells one offered compressor from another: its names, the
// libavcodec encoder behind it, what it is fed and how it is tuned.
struct CodecProfile {
  FourCC code;
  const char16_t* description;
  const char16_t* shortName;
  const char* encoderName;
  // The pixel format fed to the encoder for each DIB depth.
  AVPixelFormat for32;
  AVPixelFormat for24;
  AVPixelFormat for16;
  QualityScale quality;
  // zmbv takes its key-frame interval from keyint_min rather than gop_size.
  bool keyIntervalFromKeyintMin;
  Threading threading;
  // Odd frame sizes are refused before the encoder sees them: decoders of
  // these formats expect whole 4:2:0 chroma samples, and libx264 leaks a
  // little memory each time it refuses a size itself.
  bool evenSizesOnly;
  // Encoder options in "key=value:key=value" form, applied at open.
  const char* options;
  // Options used instead when the frames come faster than a 720p30 picture
  // (pixels per second), where the codec's usual speed would fall behind; or "".
  const char* tightOptions;
  // How a repeat is stored. kSamePacket makes every frame a key frame.
  RepeatForm repeat;

  AVPixelFormat PixelFormatFor(uint16_t bitCount) const;
};

// The offered compressors, in the order a chooser lists them.
const std::vector<CodecProfile>& CodecProfiles();

// The profile for a code, or nullptr.
const CodecProfile* FindCodecProfile(FourCC code);

}  // namespace platform::codecs
