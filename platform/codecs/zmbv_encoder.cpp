#include "platform/codecs/zmbv_encoder.h"

#include <algorithm>
#include <cstring>

namespace platform::codecs {
namespace {

constexpr int kBlock = 16;
constexpr uint8_t kKeyFrameFlag = 1;
constexpr uint8_t kFormat15 = 5, kFormat32 = 8;  // ZMBV's pixel format numbers
constexpr uint32_t kDefaultKeyEvery = 25;

}  // namespace

ZmbvEncoder::ZmbvEncoder(const DibLayout& layout) : layout_(layout) {}

ZmbvEncoder::~ZmbvEncoder() {
  if (streamReady_) deflateEnd(&stream_);
}

std::unique_ptr<ZmbvEncoder> ZmbvEncoder::Open(const CompressOptions& options,
                                               const BitmapInfoHeader& input,
                                               int compressionLevel) {
  const std::optional<DibLayout> layout = DibLayout::From(input);
  if (!layout) return nullptr;
  std::unique_ptr<ZmbvEncoder> encoder(new ZmbvEncoder(*layout));
  ZmbvEncoder& e = *encoder;
  e.pixelBytes_ = layout->bitCount == 16 ? 2 : 4;
  e.rowBytes_ = static_cast<size_t>(layout->width) * e.pixelBytes_;
  e.blocksAcross_ = (layout->width + kBlock - 1) / kBlock;
  e.blocksDown_ = (layout->height + kBlock - 1) / kBlock;
  if ((options.flags & kCompressKeyFrames) && options.keyFrameEvery > 0) {
    e.keyEvery_ = std::min(options.keyFrameEvery, 100000u);
  } else {
    e.keyEvery_ = kDefaultKeyEvery;
  }
  if (deflateInit(&e.stream_, compressionLevel) != Z_OK) return nullptr;
  e.streamReady_ = true;
  e.current_.assign(e.rowBytes_ * layout->height, 0);
  e.previous_.assign(e.current_.size(), 0);

  BitmapInfoHeader header = platform::DibHeader(layout->width, layout->height, 24);
  header.biCompression = FourCC("ZMBV").value;
  header.biSizeImage =
      static_cast<uint32_t>(layout->width) * static_cast<uint32_t>(layout->height) * 3;
  e.storedFormat_.resize(sizeof header);
  std::memcpy(e.storedFormat_.data(), &header, sizeof header);
  return encoder;
}

void ZmbvEncoder::TakeRows(const uint8_t* pixels) {
  for (int y = 0; y < layout_.height; ++y) {
    const int row = layout_.topDown ? y : layout_.height - 1 - y;
    const uint8_t* from = pixels + static_cast<size_t>(row) * layout_.stride;
    uint8_t* to = current_.data() + static_cast<size_t>(y) * rowBytes_;
    if (layout_.bitCount == 24) {
      for (int x = 0; x < layout_.width; ++x) {
        to[x * 4 + 0] = from[x * 3 + 0];
        to[x * 4 + 1] = from[x * 3 + 1];
        to[x * 4 + 2] = from[x * 3 + 2];
        to[x * 4 + 3] = 0;
      }
    } else {
      std::memcpy(to, from, rowBytes_);
    }
  }
}

bool ZmbvEncoder::Send(const void* pixels, size_t bytes) {
  if (finished_ || pixels == nullptr || bytes < layout_.bytes) return false;
  TakeRows(static_cast<const uint8_t*>(pixels));
  const bool key = !haveFrame_ || forceKeyFrame_ || sinceKey_ >= keyEvery_;
  forceKeyFrame_ = false;
  if (!(key ? EncodeKey() : EncodeDelta(false))) return false;
  current_.swap(previous_);
  haveFrame_ = true;
  return true;
}

bool ZmbvEncoder::EncodeKey() {
  if (deflateReset(&stream_) != Z_OK) return false;
  const uint8_t format = pixelBytes_ == 2 ? kFormat15 : kFormat32;
  // Flags, version 0.1, zlib, the pixel format, the block size.
  const uint8_t header[] = {kKeyFrameFlag, 0, 1, 1, format, kBlock, kBlock};
  sinceKey_ = 1;
  packetKey_ = true;
  return Deflate(header, sizeof header, current_.data(), current_.size());
}

bool ZmbvEncoder::EncodeDelta(bool nothingChanged) {
  const size_t vectors = static_cast<size_t>(blocksAcross_) * blocksDown_ * 2;
  work_.assign((vectors + 3) & ~size_t{3}, 0);
  if (!nothingChanged) {
    size_t block = 0;
    for (int by = 0; by < blocksDown_; ++by) {
      const int top = by * kBlock, rows = std::min(kBlock, layout_.height - top);
      for (int bx = 0; bx < blocksAcross_; ++bx, block += 2) {
        const size_t left = static_cast<size_t>(bx) * kBlock * pixelBytes_;
        const size_t width =
            static_cast<size_t>(std::min(kBlock, layout_.width - bx * kBlock)) * pixelBytes_;
        bool changed = false;
        for (int y = top; y < top + rows && !changed; ++y) {
          const size_t at = static_cast<size_t>(y) * rowBytes_ + left;
          changed = std::memcmp(&current_[at], &previous_[at], width) != 0;
        }
        if (!changed) continue;
        // Vector (0, 0), its low bit saying the XOR follows.
        work_[block] = 1;
        for (int y = top; y < top + rows; ++y) {
          const size_t at = static_cast<size_t>(y) * rowBytes_ + left;
          for (size_t i = 0; i < width; ++i) work_.push_back(current_[at + i] ^ previous_[at + i]);
        }
      }
    }
  }
  ++sinceKey_;
  packetKey_ = false;
  const uint8_t header[] = {0};
  return Deflate(header, sizeof header, work_.data(), work_.size());
}

bool ZmbvEncoder::Deflate(const uint8_t* header, size_t headerBytes, const uint8_t* data,
                          size_t bytes) {
  packet_.assign(header, header + headerBytes);
  stream_.next_in = const_cast<uint8_t*>(data);
  stream_.avail_in = static_cast<uInt>(bytes);
  do {
    const size_t used = packet_.size();
    packet_.resize(used + std::max<size_t>(bytes / 2, 4096) + 64);
    stream_.next_out = packet_.data() + used;
    stream_.avail_out = static_cast<uInt>(packet_.size() - used);
    if (deflate(&stream_, Z_SYNC_FLUSH) != Z_OK) return false;
    packet_.resize(packet_.size() - stream_.avail_out);
  } while (stream_.avail_in > 0 || stream_.avail_out == 0);
  packetReady_ = true;
  return true;
}

std::optional<EncodedFrame> ZmbvEncoder::TakePacket() {
  if (!packetReady_) return std::nullopt;
  packetReady_ = false;
  return EncodedFrame{packet_.data(), packet_.size(), packetKey_};
}

std::optional<EncodedFrame> ZmbvEncoder::MakeRepeat(int64_t) {
  if (!haveFrame_ || finished_ || !EncodeDelta(true)) return std::nullopt;
  packetReady_ = false;  // handed out here, not through TakePacket
  return EncodedFrame{packet_.data(), packet_.size(), false};
}

bool ZmbvEncoder::Finish() {
  finished_ = true;
  return true;
}

}  // namespace platform::codecs
