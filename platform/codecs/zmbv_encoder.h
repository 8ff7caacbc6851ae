#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/codecs/compressor.h"
#include "platform/codecs/dib_frame_source.h"

namespace platform::codecs {

// Zip Motion Blocks Video, written here rather than by libavcodec so that the
// deflate stream that runs across its frames is ours: a repeat is then a
// delta frame that says nothing changed (every block's vector zero, nothing
// to XOR), deflated onto the same stream, a few dozen bytes at almost no
// cost. libavcodec's encoder would have to compare the whole frame with its
// copy for that, its stream being its own.
//
// 16x16 blocks without motion search: a block that changed is stored as its
// XOR with the block before; key frames (the whole frame deflated, the
// stream started afresh) come every `keyFrameEvery` frames (25 by default),
// repeats counted, or when asked. 32-bit frames are stored as 32 bpp,
// 24-bit ones converted to it, 16-bit (5-5-5) ones as 15 bpp.
class ZmbvEncoder final : public FrameEncoder {
 public:
  static std::unique_ptr<ZmbvEncoder> Open(const CompressOptions& options,
                                           const BitmapInfoHeader& input, int compressionLevel);
  ~ZmbvEncoder() override;

  const std::vector<uint8_t>& StoredFormat() const override { return storedFormat; }
  bool Send(const void* pixels, size_t bytes) override;
  bool Finish() override;
  std::optional<EncodedFrame> TakePacket() override;
  void SkipFrameTimes(int64_t) override {}
  void ForceKeyFrame() override { forceKeyFrame = true; }
  RepeatForm Repeats() const override { return RepeatForm::kUnchangedDelta; }
  std::optional<EncodedFrame> MakeRepeat(int64_t frame) override;

 private:
  explicit ZmbvEncoder(const DibLayout& layout);
  // The frame's rows top row first, packed, in the stored pixel format.
  void TakeRows(const uint8_t* pixels);
  bool EncodeKey();
  bool EncodeDelta(bool nothingChanged);
  // Deflates `bytes` of `data` onto the stream behind the packet's header.
  bool Deflate(const uint8_t* header, size_t headerBytes, const uint8_t* data, size_t bytes);

  DibLayout layout;
  int pixelBytes = 4;  // stored: 4 (32 bpp) or 2 (15 bpp)
  size_t rowBytes = 0;
  int blocksAcross = 0, blocksDown = 0;
  uint32_t keyEvery = 25;
  uint32_t sinceKey = 0;  // frames since the last key frame, repeats counted
  bool forceKeyFrame = false;
  bool haveFrame = false;
  bool finished = false;
  bool streamReady = false;
  z_stream stream{};
  std::vector<uint8_t> current, previous;  // stored rows, top first
  std::vector<uint8_t> work;               // a delta frame before deflating
  std::vector<uint8_t> packet;
  bool packetReady = false;
  bool packetKey = false;
  std::vector<uint8_t> storedFormat;
};

}  // namespace platform::codecs
