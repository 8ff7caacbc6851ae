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
// Each frame becomes one chunk in `raw` at its own index, flagged as a key
// frame when the compressor made one. A compressor may hold a few frames back;
// Finish writes them, and must come before the file is closed.
//
// WriteRepeat stores the frame before once more, as a frame every reader
// decodes and counts, in the cheapest form the codec allows (RepeatForm):
// the same packet again where every packet is a key frame, a picture of
// skipped macroblocks for H.264 and MPEG-4, and for ZMBV a delta frame that
// says nothing changed; none needs the pixels again. A repeat keeps
// its place in frame order: while frames are held back, it follows the
// packet of the frame before it. Repeats the codec does not see do not reset
// its key-frame interval: once the interval has run out over repeats, the
// next frame compressed is made a key frame. Like `raw`, it
// is used from one thread at a time (its owner's lock sees to it); the
// compressor's own worker threads stay inside it.
class CompressedStream : public avi::AviStream {
 public:
  // Writes every frame still held back; later writes fail. Also done by the
  // destructor. false when the compressor or `raw` failed.
  virtual bool Finish() = 0;
  // Stores the frame before once more, as the next frame. false before the
  // first frame (nothing to repeat), after Finish, or when `raw` failed.
  virtual bool WriteRepeat() = 0;
  // The compressor converts every pixel of a frame into planes of its own and
  // so can take the frame as top-down 32-bit rows (WriteTopDown).
  virtual bool TakesTopDownFrames() const = 0;
  // As Write for one frame whose 32-bit rows come top row first, the fourth
  // byte of each pixel undefined; `changes` says which rows differ from an
  // earlier frame, so that only those are converted again when that frame
  // was the last one converted. false where TakesTopDownFrames() is false.
  virtual bool WriteTopDown(const void* data, size_t bytes, const ChangedRows& changes) = 0;
};

// `setup` as for FrameEncoder::Open.
std::unique_ptr<CompressedStream> MakeCompressedStream(avi::AviStream* raw,
                                                       const CompressOptions& options,
                                                       uint32_t framesPerSecond,
                                                       const EncoderSetup& setup = {});

}  // namespace platform::codecs
