#include "platform/codecs/compressing_stream.h"

#include <cstring>

namespace platform::codecs {
namespace {

// Compresses what is written and passes the result on to the file's own stream.
class CompressingStream final : public CompressedStream {
 public:
  CompressingStream(avi::AviStream* raw, const CompressOptions& options, uint32_t framesPerSecond)
      : raw_(raw), options_(options), framesPerSecond_(framesPerSecond) {}
  ~CompressingStream() override { Finish(); }

  bool SetFormat(const void* format, size_t bytes) override {
    if (raw_ == nullptr || format == nullptr || bytes < sizeof(BitmapInfoHeader) || encoder_) {
      return false;
    }
    BitmapInfoHeader input;
    std::memcpy(&input, format, sizeof input);
    std::unique_ptr<FrameEncoder> encoder = FrameEncoder::Open(options_, input, framesPerSecond_);
    if (!encoder) return false;
    const std::vector<uint8_t>& stored = encoder->StoredFormat();
    if (!raw_->SetFormat(stored.data(), stored.size())) return false;
    encoder_ = std::move(encoder);
    return true;
  }

  // Every frame comes in flagged as a key frame; the compressor decides what
  // is stored as one.
  bool Write(const void* data, size_t bytes, uint32_t samples, bool) override {
    if (!encoder_ || finished_ || samples != 1) return false;
    if (!encoder_->Send(data, bytes)) return false;
    ++framesTaken_;
    return WriteReadyPackets();
  }

  // Counts the frames taken, held-back ones included.
  int64_t Length() const override { return framesTaken_; }

  bool Finish() override {
    if (!encoder_ || finished_) return true;
    finished_ = true;
    return encoder_->Finish() && WriteReadyPackets();
  }

 private:
  bool WriteReadyPackets() {
    bool written = true;
    while (const std::optional<EncodedFrame> packet = encoder_->TakePacket()) {
      // A codec may code a frame as nothing at all; the chunk still takes the
      // frame's index.
      static const uint8_t kNothing = 0;
      written = raw_->Write(packet->size > 0 ? packet->data : &kNothing, packet->size, 1,
                            packet->keyFrame) &&
                written;
    }
    return written;
  }

  avi::AviStream* raw_;
  CompressOptions options_;
  uint32_t framesPerSecond_;
  std::unique_ptr<FrameEncoder> encoder_;
  int64_t framesTaken_ = 0;
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<CompressedStream> MakeCompressedStream(avi::AviStream* raw,
                                                       const CompressOptions& options,
                                                       uint32_t framesPerSecond) {
  if (raw == nullptr || FindCompressor(options.handler) == nullptr) return nullptr;
  return std::make_unique<CompressingStream>(raw, options, framesPerSecond);
}

}  // namespace platform::codecs
