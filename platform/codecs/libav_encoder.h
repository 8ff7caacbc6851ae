#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "platform/codecs/codec_profile.h"
#include "platform/codecs/compressor.h"
#include "platform/codecs/dib_frame_source.h"
#include "platform/codecs/h264_skip_pictures.h"
#include "platform/codecs/libav_handles.h"
#include "platform/codecs/mpeg4_repeat_vop.h"

namespace platform::codecs {

// A FrameEncoder over one libavcodec encoder, tuned by its CodecProfile.
class LibavEncoder final : public FrameEncoder {
 public:
  // nullptr when the frames' layout is not one we take or the codec will not
  // open for it (size limits, unknown depth).
  static std::unique_ptr<LibavEncoder> Open(const CodecProfile& profile,
                                            const CompressOptions& options,
                                            const BitmapInfoHeader& input, uint32_t framesPerSecond,
                                            const EncoderSetup& setup);

  const std::vector<uint8_t>& StoredFormat() const override { return storedFormat; }
  bool Send(const void* pixels, size_t bytes) override;
  bool TakesTopDown() const override { return source && source->TakesTopDown() && !given; }
  bool SendTopDown(const void* pixels, size_t bytes, const ChangedRows& changes) override;
  bool Finish() override;
  std::optional<EncodedFrame> TakePacket() override;
  void SkipFrameTimes(int64_t count) override { nextPts += count; }
  void ForceKeyFrame() override { forceKeyFrame = true; }
  RepeatForm Repeats() const override { return profile.repeat; }
  std::optional<EncodedFrame> MakeRepeat(int64_t frame) override;

 private:
  LibavEncoder(const CodecProfile& profile, const DibLayout& layout);
  bool OpenCodec(const CompressOptions& options, uint32_t framesPerSecond, bool headersApart);
  void ApplyRateControl(const CompressOptions& options, AVDictionary** settings);
  int64_t PixelsPerSecond(int fps) const;
  void BuildStoredFormat();
  void PrepareRepeats();
  // Frames of `given`'s odd size go to the codec inside a frame of layout's
  // even size, the added column and row black.
  void PreparePadding(const DibLayout& given);
  const uint8_t* PadFrame(const uint8_t* pixels);
  bool CollectPackets();
  AVPacket* SparePacket();
  void RecycleCurrent();
  bool SendFrame(AVFrame* frame);

  const CodecProfile& profile;
  DibLayout layout;
  CodecContextPtr context;
  std::unique_ptr<DibFrameSource> source;
  std::vector<uint8_t> storedFormat;
  int frameQuality = 0;            // lambda put on every frame for a fixed quantiser; 0: none
  std::optional<DibLayout> given;  // the frames' own size where padded
  std::vector<uint8_t> padded;
  int64_t nextPts = 0;
  int64_t lastCodedPts = 0;  // of the frame sent last
  // Repeats made here, for the codecs whose form needs it.
  std::unique_ptr<H264SkipPictures> skipPictures;
  std::unique_ptr<Mpeg4RepeatVop> repeatVops;
  bool forceKeyFrame = false;
  bool finished = false;
  // Packets the codec gave and not yet handed out, oldest first.
  std::deque<PacketPtr> ready;
  PacketPtr current;  // the packet whose bytes the last TakePacket returned
  std::vector<PacketPtr> spare;
};

}  // namespace platform::codecs
