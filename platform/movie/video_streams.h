#pragma once

#include <memory>

#include "platform/avi/avi_file.h"
#include "platform/movie/movie_file.h"

namespace platform::movie {

// The video stream of every container, over the container's own stream of
// packets (`packets`: one Write per frame, in order; its SetFormat takes the
// BITMAPINFOHEADER of what it stores, with any extra data behind it).
// Compressed frames go through the compressing stream, which knows each
// codec's repeat; `setup` says what the container wants of the codec's stream.
// nullptr when the compressor refuses the frames.
std::unique_ptr<MovieVideoStream> MakeCompressedVideo(avi::AviStream* packets,
                                                      const VideoStreamSpec& spec,
                                                      const codecs::EncoderSetup& setup);
// Uncompressed frames stored as they come, a repeat as the frame's bytes again.
std::unique_ptr<MovieVideoStream> MakeUncompressedVideo(avi::AviStream* packets,
                                                        const VideoStreamSpec& spec);

}  // namespace platform::movie
