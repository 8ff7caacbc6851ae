#include "platform/codecs/compressing_stream.h"

#include <cstring>

namespace platform::codecs {
namespace {

// Compresses what is written and passes the result on to the file's own stream.
class CompressingStream final : public avi::AviStream {
 public:
  CompressingStream(avi::AviStream* raw, const CompressOptions& options, uint32_t framesPerSecond)
      : raw_(raw), options_(options), framesPerSecond_(framesPerSecond) {}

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
    if (!encoder_ || samples != 1) return false;
    const std::optional<EncodedFrame> frame = encoder_->Encode(data, bytes);
    if (!frame) return false;
    // An empty chunk (the codec held the frame back) still takes its index.
    static const uint8_t kNothing = 0;
    return raw_->Write(frame->size > 0 ? frame->data : &kNothing, frame->size, 1, frame->keyFrame);
  }

  int64_t Length() const override { return raw_ ? raw_->Length() : 0; }

 private:
  avi::AviStream* raw_;
  CompressOptions options_;
  uint32_t framesPerSecond_;
  std::unique_ptr<FrameEncoder> encoder_;
};

}  // namespace

std::unique_ptr<avi::AviStream> MakeCompressedStream(avi::AviStream* raw,
                                                     const CompressOptions& options,
                                                     uint32_t framesPerSecond) {
  if (raw == nullptr || FindCompressor(options.handler) == nullptr) return nullptr;
  return std::make_unique<CompressingStream>(raw, options, framesPerSecond);
}

}  // namespace platform::codecs
