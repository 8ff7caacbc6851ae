/*
 * Turns uncompressed frames into ZMBV packets. Open checks the input layout and sizes the buffers.
 * Send then brings a frame into the stored layout in `current`, has it coded as a key or delta
 * packet and swaps it into `previous`, which the next delta is XORed against. Both kinds of packet
 * run through one zlib stream that only a key frame resets, so they must be decoded in the order
 * they were made. One buffer holds the finished packet, and the next Send or MakeRepeat overwrites
 * it.
 */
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

ZmbvEncoder::ZmbvEncoder(const DibLayout& layout_) : layout(layout_) {}

ZmbvEncoder::~ZmbvEncoder() {
  // When deflateInit fails, Open destroys an encoder whose stream was never set up; the flag keeps
  // deflateEnd away from it.
  if (streamReady) deflateEnd(&stream);
}

std::unique_ptr<ZmbvEncoder> ZmbvEncoder::Open(const CompressOptions& options,
                                               const BitmapInfoHeader& input,
                                               int compressionLevel) {
  const std::optional<DibLayout> layout = DibLayout::From(input);
  if (!layout) return nullptr;
  std::unique_ptr<ZmbvEncoder> encoder(new ZmbvEncoder(*layout));
  ZmbvEncoder& e = *encoder;
  e.pixelBytes = layout->bitCount == 16 ? 2 : 4;
  e.rowBytes = static_cast<size_t>(layout->width) * e.pixelBytes;
  // Rounded up so that a partial block at the right or bottom edge counts: a width of 100 gives 7
  // blocks, the last 4 pixels wide.
  e.blocksAcross = (layout->width + kBlock - 1) / kBlock;
  e.blocksDown = (layout->height + kBlock - 1) / kBlock;
  if ((options.flags & kCompressKeyFrames) && options.keyFrameEvery > 0) {
    e.keyEvery = std::min(options.keyFrameEvery, 100000u);
  } else {
    e.keyEvery = kDefaultKeyEvery;
  }
  if (deflateInit(&e.stream, compressionLevel) != Z_OK) return nullptr;
  e.streamReady = true;
  e.current.assign(e.rowBytes * layout->height, 0);
  e.previous.assign(e.current.size(), 0);

  BitmapInfoHeader header = platform::DibHeader(layout->width, layout->height, 24);
  header.biCompression = FourCC("ZMBV").value;
  // Replaces the size from DibHeader, which counts padded rows: 5x2 pixels give 30 bytes here, not
  // 32.
  header.biSizeImage =
      static_cast<uint32_t>(layout->width) * static_cast<uint32_t>(layout->height) * 3;
  e.storedFormat.resize(sizeof header);
  std::memcpy(e.storedFormat.data(), &header, sizeof header);
  return encoder;
}

void ZmbvEncoder::TakeRows(const uint8_t* pixels) {
  for (int y = 0; y < layout.height; ++y) {
    const int row = layout.topDown ? y : layout.height - 1 - y;
    const uint8_t* from = pixels + static_cast<size_t>(row) * layout.stride;
    uint8_t* to = current.data() + static_cast<size_t>(y) * rowBytes;
    if (layout.bitCount == 24) {
      for (int x = 0; x < layout.width; ++x) {
        to[x * 4 + 0] = from[x * 3 + 0];
        to[x * 4 + 1] = from[x * 3 + 1];
        to[x * 4 + 2] = from[x * 3 + 2];
        // A constant filler, so that equal 24-bit pixels also compare equal in EncodeDelta.
        to[x * 4 + 3] = 0;
      }
    } else {
      std::memcpy(to, from, rowBytes);
    }
  }
}

bool ZmbvEncoder::Send(const void* pixels, size_t bytes) {
  if (finished || pixels == nullptr || bytes < layout.bytes) return false;
  TakeRows(static_cast<const uint8_t*>(pixels));
  // With keyEvery 25, a key frame sets sinceKey to 1 and 24 deltas bring it to 25, so the next
  // Send makes a key. Repeats can push it further, hence >= and not ==.
  const bool key = !haveFrame || forceKeyFrame || sinceKey >= keyEvery;
  forceKeyFrame = false;
  if (!(key ? EncodeKey() : EncodeDelta(false))) return false;
  // The old reference becomes scratch space, which TakeRows overwrites completely on the next
  // Send.
  current.swap(previous);
  haveFrame = true;
  return true;
}

bool ZmbvEncoder::EncodeKey() {
  // Drops the stream's history, so decoding can start at this packet.
  if (deflateReset(&stream) != Z_OK) return false;
  const uint8_t format = pixelBytes == 2 ? kFormat15 : kFormat32;
  // Flags, version 0.1, zlib, the pixel format, the block size.
  const uint8_t header[] = {kKeyFrameFlag, 0, 1, 1, format, kBlock, kBlock};
  sinceKey = 1;
  packetKey = true;
  return Deflate(header, sizeof header, current.data(), current.size());
}

bool ZmbvEncoder::EncodeDelta(bool nothingChanged) {
  const size_t vectors = static_cast<size_t>(blocksAcross) * blocksDown * 2;
  // The vector table is two bytes per block, padded to a multiple of 4: 35 blocks take 70 bytes,
  // rounded to 72. Zero already means unchanged, so only changed blocks are written below.
  work.assign((vectors + 3) & ~size_t{3}, 0);
  if (!nothingChanged) {
    size_t block = 0;
    for (int by = 0; by < blocksDown; ++by) {
      const int top = by * kBlock, rows = std::min(kBlock, layout.height - top);
      for (int bx = 0; bx < blocksAcross; ++bx, block += 2) {
        const size_t left = static_cast<size_t>(bx) * kBlock * pixelBytes;
        const size_t width =
            static_cast<size_t>(std::min(kBlock, layout.width - bx * kBlock)) * pixelBytes;
        bool changed = false;
        for (int y = top; y < top + rows && !changed; ++y) {
          const size_t at = static_cast<size_t>(y) * rowBytes + left;
          changed = std::memcmp(&current[at], &previous[at], width) != 0;
        }
        if (!changed) continue;
        // Vector (0, 0), its low bit saying the XOR follows.
        work[block] = 1;
        // XOR bytes are appended behind the table in block order; edge blocks add only the pixels
        // they really have.
        for (int y = top; y < top + rows; ++y) {
          const size_t at = static_cast<size_t>(y) * rowBytes + left;
          for (size_t i = 0; i < width; ++i) work.push_back(current[at + i] ^ previous[at + i]);
        }
      }
    }
  }
  ++sinceKey;
  packetKey = false;
  const uint8_t header[] = {0};
  return Deflate(header, sizeof header, work.data(), work.size());
}

bool ZmbvEncoder::Deflate(const uint8_t* header, size_t headerBytes, const uint8_t* data,
                          size_t bytes) {
  packet.assign(header, header + headerBytes);
  stream.next_in = const_cast<uint8_t*>(data);
  stream.avail_in = static_cast<uInt>(bytes);
  // The sync flush pushes out everything this packet needs without ending the stream. A completely
  // filled buffer may mean more output is pending, so the loop goes round again and appends.
  do {
    const size_t used = packet.size();
    packet.resize(used + std::max<size_t>(bytes / 2, 4096) + 64);
    stream.next_out = packet.data() + used;
    stream.avail_out = static_cast<uInt>(packet.size() - used);
    if (deflate(&stream, Z_SYNC_FLUSH) != Z_OK) return false;
    packet.resize(packet.size() - stream.avail_out);
  } while (stream.avail_in > 0 || stream.avail_out == 0);
  packetReady = true;
  return true;
}

std::optional<EncodedFrame> ZmbvEncoder::TakePacket() {
  if (!packetReady) return std::nullopt;
  packetReady = false;
  return EncodedFrame{packet.data(), packet.size(), packetKey};
}

std::optional<EncodedFrame> ZmbvEncoder::MakeRepeat(int64_t) {
  // `previous` stays untouched, so the next delta still compares with the last sent picture. A
  // packet still waiting from Send is overwritten, so take it first.
  if (!haveFrame || finished || !EncodeDelta(true)) return std::nullopt;
  packetReady = false;  // handed out here, not through TakePacket
  return EncodedFrame{packet.data(), packet.size(), false};
}

bool ZmbvEncoder::Finish() {
  // Nothing is left to flush, as each packet was flushed when made; one still waiting can be
  // taken.
  finished = true;
  return true;
}

}  // namespace platform::codecs
