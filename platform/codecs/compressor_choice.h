#pragma once

#include <functional>

#include <cstdint>

#include "platform/codecs/compressor.h"
#include "platform/formats/bitmap_info.h"
#include "platform/formats/fourcc.h"

namespace platform::codecs {

inline constexpr uint32_t kCompVarsValid = 1;
inline constexpr FourCC kCompressorTypeVideo{"vidc"};
inline constexpr int32_t kQualityDefault = -1;

// How the chosen compressor is to work: the settings the choice dialog offers
// beside the compressor itself.
struct CompressorOptions {
  int32_t keyFrameEvery = 0;          // frames from one key frame to the next; 0: codec default
  int32_t dataRateKBps = 0;           // kilobytes per second to aim at; 0: none
  int32_t quality = kQualityDefault;  // 0..10000; kQualityDefault: the codec's own
  bool operator==(const CompressorOptions&) const = default;
};

// The user's compressor choice: which compressor and how it works. The choice
// dialog shows and updates it; the movie writer keeps it between movies.
struct CompressorChoice {
  uint32_t cbSize = 64;  // the record's size and flags, as the record has them
  uint32_t dwFlags = 0;
  FourCC fccType;                              // kCompressorTypeVideo
  FourCC code;                                 // kUncompressedCode: frames stored as they come
  const CompressorInfo* compressor = nullptr;  // the opened compressor; nullptr: none
  CompressorOptions options;
  bool operator==(const CompressorChoice&) const = default;
};

// What the compressing stream is given for this choice. The choice holds the
// data rate in kilobytes per second, the stream takes bytes per second; a
// value of 0 sets no flag.
inline CompressOptions CompressOptionsFor(const CompressorChoice& choice) {
  const CompressorOptions& o = choice.options;
  CompressOptions options;
  options.handler = choice.code;
  options.keyFrameEvery = o.keyFrameEvery > 0 ? static_cast<uint32_t>(o.keyFrameEvery) : 0;
  options.quality = o.quality;
  options.bytesPerSecond = o.dataRateKBps > 0 ? static_cast<uint32_t>(o.dataRateKBps) * 1024u : 0;
  if (o.keyFrameEvery > 0) options.flags |= kCompressKeyFrames;
  if (o.dataRateKBps > 0) options.flags |= kCompressDataRate;
  return options;
}

// Opens the compressor with this code: nullptr when it is not installed.
inline const CompressorInfo* OpenCompressor(FourCC code) { return FindCompressor(code); }

// Runs the modal choice dialog over the compressors that accept `input` and,
// where `offered` is given, that it lets through (the uncompressed entry
// included: those the movie's container carries), opened with `setup` as the
// container will open them (odd sizes padded, say). OK updates `choice` and
// returns true; Cancel leaves it untouched and returns false.
bool RunCompressorChoiceDialog(CompressorChoice& choice, const BitmapInfoHeader& input,
                               const std::function<bool(FourCC)>& offered = {},
                               const EncoderSetup& setup = {});

}  // namespace platform::codecs
