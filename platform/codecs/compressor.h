#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/formats/bitmap_info.h"
#include "platform/formats/changed_rows.h"
#include "platform/formats/fourcc.h"

namespace platform::codecs {

// One installable video compressor, known by its four-character code.
struct CompressorInfo {
  FourCC code;
  std::u16string description;  // display name, e.g. u"Ut Video (RGB)"
  std::u16string shortName;    // e.g. u"ULRG"
};

// Every compressor offered, in the order a chooser lists them. "DIB " is not one.
const std::vector<CompressorInfo>& InstalledCompressors();

// The entry for a code, or nullptr when no such compressor is installed.
const CompressorInfo* FindCompressor(FourCC code);

// How a movie's container wants the compressor's stream.
struct EncoderSetup {
  // The codec's sequence headers go into the stored format's extra data only
  // (MP4, Matroska) rather than into every key frame (AVI, where Windows
  // decoders expect them there).
  bool headersApart = false;
  // A codec that takes even sizes only (H.264, MPEG-4) is given a frame of
  // odd width or height with one black column on the right or one black row
  // at the bottom added, instead of refusing it (MP4, Matroska: a browser
  // plays such a movie as it is).
  bool padOddSizes = false;
};

// True when the compressor opens for frames of this size and depth, set up so.
bool AcceptsFormat(FourCC code, const BitmapInfoHeader& input, const EncoderSetup& setup = {});

// True when the compressor loses detail and so honours the quality and the
// data rate; the lossless ones ignore both.
bool UsesQuality(FourCC code);

// Option flags, with the values the compression options record uses.
inline constexpr uint32_t kCompressKeyFrames = 4;
inline constexpr uint32_t kCompressDataRate = 2;

struct CompressOptions {
  FourCC handler;
  uint32_t keyFrameEvery = 0;   // 0: the codec's own default
  int32_t quality = -1;         // 0..10000, -1: the codec's default
  uint32_t bytesPerSecond = 0;  // 0: no data-rate target
  uint32_t flags = 0;           // kCompressKeyFrames | kCompressDataRate
};

// How a frame that shows the frame before once more (a repeat) is stored, so
// that every reader decodes and counts it as a frame of its own.
enum class RepeatForm {
  kSamePacket,      // the packet before again: every packet is a key frame
  kSkipPicture,     // an H.264 picture whose macroblocks are all skipped
  kUncodedVop,      // an MPEG-4 P-VOP in which no macroblock is coded
  kUnchangedDelta,  // a ZMBV delta frame that says nothing changed
};

struct EncodedFrame {
  const uint8_t* data = nullptr;
  size_t size = 0;
  bool keyFrame = false;
};

// Compresses frames in order: each frame sent gives exactly one packet, and
// the packets come out in the order the frames went in. An encoder may hold a
// few frames back (x264's frame threads work on several at once); their
// packets come out with later frames, and the last ones after Finish.
class FrameEncoder {
 public:
  virtual ~FrameEncoder() = default;

  // Opens the compressor for bottom-up DIB frames described by `input`.
  // nullptr when the code is unknown or the codec refuses the format.
  // `setup`: what the movie's container wants of the stream.
  static std::unique_ptr<FrameEncoder> Open(const CompressOptions& options,
                                            const BitmapInfoHeader& input, uint32_t framesPerSecond,
                                            const EncoderSetup& setup = {});

  // The stored format ("strf"): a 40-byte BITMAPINFOHEADER followed by the
  // codec's extra data.
  virtual const std::vector<uint8_t>& StoredFormat() const = 0;

  // Compresses one frame of `input`'s layout; the pixels are not kept. false
  // when the frame is short or missing, the codec failed, or after Finish.
  virtual bool Send(const void* pixels, size_t bytes) = 0;
  // Whether SendTopDown works: the codec's input is made by converting every
  // pixel of a 32-bit frame in a way that ignores the fourth byte.
  virtual bool TakesTopDown() const { return false; }
  // As Send, for a frame of `input`'s size whose 32-bit rows come top row
  // first and whose fourth bytes mean nothing. Where the frame last sent this
  // way was `changes.since`, only the rows `changes` names are converted again.
  virtual bool SendTopDown(const void* pixels, size_t bytes, const ChangedRows& changes) {
    (void)pixels;
    (void)bytes;
    (void)changes;
    return false;
  }

  // Ends the input: the packets of every frame held back become ready.
  virtual bool Finish() = 0;

  // The oldest packet not yet taken, or std::nullopt when none is ready. Its
  // bytes stay valid until the next Send or Finish, or the next TakePacket
  // that returns a packet.
  virtual std::optional<EncodedFrame> TakePacket() = 0;

  // The next frame sent comes this many frame times later than it otherwise
  // would: frames stored in between without the encoder (repeats). Keeps the
  // rate control on real time.
  virtual void SkipFrameTimes(int64_t count) = 0;
  // The next frame sent is coded as a key frame.
  virtual void ForceKeyFrame() = 0;
  // How this codec's repeats are stored.
  virtual RepeatForm Repeats() const = 0;
  // For kSkipPicture and kUncodedVop: the packet of movie frame `frame`
  // showing the picture of the last packet taken, to be stored right after
  // it; std::nullopt when the stream's layout allows no such picture. Its
  // bytes stay valid as TakePacket's do. Frame times are not advanced
  // (SkipFrameTimes does that).
  virtual std::optional<EncodedFrame> MakeRepeat(int64_t frame) = 0;
};

}  // namespace platform::codecs
