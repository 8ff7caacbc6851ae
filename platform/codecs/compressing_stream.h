#pragma once

#include <cstdint>
#include <memory>

#include "platform/avi/avi_file.h"
#include "platform/codecs/compressor.h"

namespace platform::codecs {

// A stream that compresses each frame written to it and appends the result to
// `raw`, the file's own video stream. SetFormat takes the BITMAPINFOHEADER of
// the uncompressed frames, opens the compressor for them and stores the
// compressor's format in `raw`; it fails when the compressor refuses them.
// Write compresses synchronously: one chunk in `raw` for each frame, flagged as
// a key frame when the compressor made one.
std::unique_ptr<avi::AviStream> MakeCompressedStream(avi::AviStream* raw,
                                                     const CompressOptions& options,
                                                     uint32_t framesPerSecond);

}  // namespace platform::codecs
