#include "platform/codecs/compressing_stream.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>

namespace platform::codecs {
namespace {

// Compresses what is written and passes the result on to the file's own stream.
class CompressingStream final : public CompressedStream {
 public:
  CompressingStream(avi::AviStream* raw_, const CompressOptions& options_,
                    uint32_t framesPerSecond_, const EncoderSetup& setup_)
      : raw(raw_), options(options_), framesPerSecond(framesPerSecond_), setup(setup_) {}
  ~CompressingStream() override { Finish(); }

  bool SetFormat(const void* format, size_t bytes) override {
    if (raw == nullptr || format == nullptr || bytes < sizeof(BitmapInfoHeader) || encoder) {
      return false;
    }
    BitmapInfoHeader input;
    std::memcpy(&input, format, sizeof input);
    std::unique_ptr<FrameEncoder> opened =
        FrameEncoder::Open(options, input, framesPerSecond, setup);
    if (!opened) return false;
    const std::vector<uint8_t>& stored = opened->StoredFormat();
    if (!raw->SetFormat(stored.data(), stored.size())) return false;
    encoder = std::move(opened);
    return true;
  }

  // Every frame comes in flagged as a key frame; the compressor decides what
  // is stored as one.
  bool Write(const void* data, size_t bytes, uint32_t samples, bool) override {
    if (samples != 1) return false;
    return WriteFrame(data, bytes, nullptr);
  }

  bool TakesTopDownFrames() const override { return encoder && encoder->TakesTopDown(); }

  bool WriteTopDown(const void* data, size_t bytes, const ChangedRows& changes) override {
    return TakesTopDownFrames() && WriteFrame(data, bytes, &changes);
  }

  bool WriteRepeat() override {
    if (!encoder || finished || framesTaken == 0) return false;
    const int64_t frame = framesTaken++;
    lastRepeat = frame;
    encoder->SkipFrameTimes(1);
    if (!inFlight.empty()) {
      ++inFlight.back().repeatsAfter;
      return true;
    }
    return WriteRepeatChunk(frame);
  }

  // Counts the frames taken, held-back ones and repeats included.
  int64_t Length() const override { return framesTaken; }

  bool Finish() override {
    if (!encoder || finished) return true;
    finished = true;
    lastPacket.reset();
    return encoder->Finish() && WriteReadyPackets();
  }

 private:
  // `topDownChanges` is given for top-down frames only.
  bool WriteFrame(const void* data, size_t bytes, const ChangedRows* topDownChanges) {
    if (!encoder || finished) return false;
    const int64_t frame = framesTaken;
    if (KeyFrameDueAfterRepeats(frame)) {
      encoder->ForceKeyFrame();
      lastKeyFrame = frame;
    }
    lastPacket.reset();  // its bytes go with the next Send
    const bool sent = topDownChanges ? encoder->SendTopDown(data, bytes, *topDownChanges)
                                     : encoder->Send(data, bytes);
    if (!sent) return false;
    inFlight.push_back(InFlight{frame, 0});
    ++framesTaken;
    return WriteReadyPackets();
  }

  // A frame given to the encoder whose packet has not come out yet, and the
  // repeats that follow it.
  struct InFlight {
    int64_t frame;
    uint32_t repeatsAfter;
  };

  // The encoder counts its key-frame interval in frames it compressed, so
  // repeats would stretch it; key frames are kept as often as asked in frames
  // of the movie. Only after repeats: otherwise the encoder's own count holds.
  bool KeyFrameDueAfterRepeats(int64_t frame) const {
    const bool interval = (options.flags & kCompressKeyFrames) && options.keyFrameEvery > 0;
    return interval && lastRepeat > lastKeyFrame &&
           frame - lastKeyFrame >= static_cast<int64_t>(options.keyFrameEvery);
  }

  bool WriteReadyPackets() {
    bool written = true;
    while (const std::optional<EncodedFrame> packet = encoder->TakePacket()) {
      // A codec may code a frame as nothing at all; the chunk still takes the
      // frame's index.
      written = raw->Write(packet->size > 0 ? packet->data : &kNothing, packet->size, 1,
                           packet->keyFrame) &&
                written;
      lastPacket = *packet;
      if (inFlight.empty()) continue;  // not expected: one packet per frame
      const InFlight done = inFlight.front();
      inFlight.pop_front();
      if (packet->keyFrame) lastKeyFrame = std::max(lastKeyFrame, done.frame);
      for (uint32_t i = 0; i < done.repeatsAfter; ++i) {
        written = WriteRepeatChunk(done.frame + 1 + i) && written;
      }
    }
    return written;
  }

  // Movie frame `frame`, right after the packet of the frame before: that
  // packet again where it stands alone, else the codec's picture of nothing
  // changed. Should neither be had (a stream the skip pictures do not fit),
  // an empty chunk, which players still show as the frame before.
  bool WriteRepeatChunk(int64_t frame) {
    if (encoder->Repeats() == RepeatForm::kSamePacket) {
      if (lastPacket && lastPacket->keyFrame && lastPacket->size > 0) {
        return raw->Write(lastPacket->data, lastPacket->size, 1, true);
      }
    } else if (const std::optional<EncodedFrame> repeat = encoder->MakeRepeat(frame)) {
      return raw->Write(repeat->data, repeat->size, 1, repeat->keyFrame);
    }
    return raw->Write(&kNothing, 0, 1, false);
  }

  static constexpr uint8_t kNothing = 0;

  avi::AviStream* raw;
  CompressOptions options;
  uint32_t framesPerSecond;
  EncoderSetup setup;
  std::unique_ptr<FrameEncoder> encoder;
  int64_t framesTaken = 0;
  bool finished = false;
  std::deque<InFlight> inFlight;  // oldest first
  // The packet written last, while its bytes are valid (until the next Send).
  std::optional<EncodedFrame> lastPacket;
  int64_t lastKeyFrame = 0;  // frame number of the latest key frame known or asked for
  int64_t lastRepeat = -1;   // frame number of the latest repeat
};

}  // namespace

std::unique_ptr<CompressedStream> MakeCompressedStream(avi::AviStream* raw,
                                                       const CompressOptions& options,
                                                       uint32_t framesPerSecond,
                                                       const EncoderSetup& setup) {
  if (raw == nullptr || FindCompressor(options.handler) == nullptr) return nullptr;
  return std::make_unique<CompressingStream>(raw, options, framesPerSecond, setup);
}

}  // namespace platform::codecs
