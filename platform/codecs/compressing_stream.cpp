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
  CompressingStream(avi::AviStream* raw, const CompressOptions& options, uint32_t framesPerSecond,
                    const EncoderSetup& setup)
      : raw_(raw), options_(options), framesPerSecond_(framesPerSecond), setup_(setup) {}
  ~CompressingStream() override { Finish(); }

  bool SetFormat(const void* format, size_t bytes) override {
    if (raw_ == nullptr || format == nullptr || bytes < sizeof(BitmapInfoHeader) || encoder_) {
      return false;
    }
    BitmapInfoHeader input;
    std::memcpy(&input, format, sizeof input);
    std::unique_ptr<FrameEncoder> encoder =
        FrameEncoder::Open(options_, input, framesPerSecond_, setup_);
    if (!encoder) return false;
    const std::vector<uint8_t>& stored = encoder->StoredFormat();
    if (!raw_->SetFormat(stored.data(), stored.size())) return false;
    encoder_ = std::move(encoder);
    return true;
  }

  // Every frame comes in flagged as a key frame; the compressor decides what
  // is stored as one.
  bool Write(const void* data, size_t bytes, uint32_t samples, bool) override {
    if (samples != 1) return false;
    return WriteFrame(data, bytes, nullptr);
  }

  bool TakesTopDownFrames() const override { return encoder_ && encoder_->TakesTopDown(); }

  bool WriteTopDown(const void* data, size_t bytes, const ChangedRows& changes) override {
    return TakesTopDownFrames() && WriteFrame(data, bytes, &changes);
  }

  bool WriteRepeat() override {
    if (!encoder_ || finished_ || framesTaken_ == 0) return false;
    const int64_t frame = framesTaken_++;
    lastRepeat_ = frame;
    encoder_->SkipFrameTimes(1);
    if (!inFlight_.empty()) {
      ++inFlight_.back().repeatsAfter;
      return true;
    }
    return WriteRepeatChunk(frame);
  }

  // Counts the frames taken, held-back ones and repeats included.
  int64_t Length() const override { return framesTaken_; }

  bool Finish() override {
    if (!encoder_ || finished_) return true;
    finished_ = true;
    lastPacket_.reset();
    return encoder_->Finish() && WriteReadyPackets();
  }

 private:
  // `topDownChanges` is given for top-down frames only.
  bool WriteFrame(const void* data, size_t bytes, const ChangedRows* topDownChanges) {
    if (!encoder_ || finished_) return false;
    const int64_t frame = framesTaken_;
    if (KeyFrameDueAfterRepeats(frame)) {
      encoder_->ForceKeyFrame();
      lastKeyFrame_ = frame;
    }
    lastPacket_.reset();  // its bytes go with the next Send
    const bool sent = topDownChanges ? encoder_->SendTopDown(data, bytes, *topDownChanges)
                                     : encoder_->Send(data, bytes);
    if (!sent) return false;
    inFlight_.push_back(InFlight{frame, 0});
    ++framesTaken_;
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
    const bool interval = (options_.flags & kCompressKeyFrames) && options_.keyFrameEvery > 0;
    return interval && lastRepeat_ > lastKeyFrame_ &&
           frame - lastKeyFrame_ >= static_cast<int64_t>(options_.keyFrameEvery);
  }

  bool WriteReadyPackets() {
    bool written = true;
    while (const std::optional<EncodedFrame> packet = encoder_->TakePacket()) {
      // A codec may code a frame as nothing at all; the chunk still takes the
      // frame's index.
      written = raw_->Write(packet->size > 0 ? packet->data : &kNothing, packet->size, 1,
                            packet->keyFrame) &&
                written;
      lastPacket_ = *packet;
      if (inFlight_.empty()) continue;  // not expected: one packet per frame
      const InFlight done = inFlight_.front();
      inFlight_.pop_front();
      if (packet->keyFrame) lastKeyFrame_ = std::max(lastKeyFrame_, done.frame);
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
    if (encoder_->Repeats() == RepeatForm::kSamePacket) {
      if (lastPacket_ && lastPacket_->keyFrame && lastPacket_->size > 0) {
        return raw_->Write(lastPacket_->data, lastPacket_->size, 1, true);
      }
    } else if (const std::optional<EncodedFrame> repeat = encoder_->MakeRepeat(frame)) {
      return raw_->Write(repeat->data, repeat->size, 1, repeat->keyFrame);
    }
    return raw_->Write(&kNothing, 0, 1, false);
  }

  static constexpr uint8_t kNothing = 0;

  avi::AviStream* raw_;
  CompressOptions options_;
  uint32_t framesPerSecond_;
  EncoderSetup setup_;
  std::unique_ptr<FrameEncoder> encoder_;
  int64_t framesTaken_ = 0;
  bool finished_ = false;
  std::deque<InFlight> inFlight_;  // oldest first
  // The packet written last, while its bytes are valid (until the next Send).
  std::optional<EncodedFrame> lastPacket_;
  int64_t lastKeyFrame_ = 0;  // frame number of the latest key frame known or asked for
  int64_t lastRepeat_ = -1;   // frame number of the latest repeat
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
