/*
 * Feeds compressed packets to a libavcodec decoder and collects the decoded pictures as packed
 * BGR24 bytes, with two functions beside it for comparing such pictures. The constructor opens the
 * decoder from a bitmap header and the bytes stored after it. Decode sends one packet and Finish
 * sends the end-of-stream signal; both then run Drain, which converts the frames that are ready
 * and appends them to pictures_. If setup stops early, `opened` stays false and ok(), Decode and
 * Finish return false. Finish belongs after the last Decode, because a decoder may hold frames
 * back until it is flushed.
 */
#include "packet_decoder.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace codectest {

struct PacketDecoder::State {
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  bool opened = false;
  // These four free functions accept null, so a constructor that returned early still cleans up
  // correctly.
  ~State() {
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
  }
};

PacketDecoder::PacketDecoder(const std::string& decoderName,
                             const std::vector<uint8_t>& storedFormat)
    : state_(std::make_unique<State>()) {
  // The log level is global to the process, so it also silences other libav users in the same test
  // program.
  av_log_set_level(AV_LOG_QUIET);
  if (storedFormat.size() < sizeof(platform::BitmapInfoHeader)) return;
  platform::BitmapInfoHeader header;
  // Copied out because the byte vector promises no alignment for the header type.
  std::memcpy(&header, storedFormat.data(), sizeof header);
  const AVCodec* codec = avcodec_find_decoder_by_name(decoderName.c_str());
  if (!codec) return;
  AVCodecContext* c = state_->context = avcodec_alloc_context3(codec);
  c->width = header.biWidth;
  // A negative height marks a top-down bitmap, while the decoder wants the plain size: -480
  // becomes 480.
  c->height = std::abs(header.biHeight);
  c->codec_tag = header.biCompression;
  c->bits_per_coded_sample = header.biBitCount;
  c->thread_count = 1;
  const size_t extra = storedFormat.size() - sizeof header;
  if (extra > 0) {
    // Bitstream readers may read past the end of the extradata, hence the zeroed padding. The
    // context owns this block and frees it, so it has to come from libav's allocator.
    c->extradata = static_cast<uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(c->extradata, storedFormat.data() + sizeof header, extra);
    c->extradata_size = static_cast<int>(extra);
  }
  state_->frame = av_frame_alloc();
  state_->packet = av_packet_alloc();
  state_->opened = avcodec_open2(c, codec, nullptr) >= 0;
}

PacketDecoder::~PacketDecoder() = default;

bool PacketDecoder::ok() const { return state_->opened; }

bool PacketDecoder::Decode(const uint8_t* data, size_t size) {
  if (!state_->opened) return false;
  av_packet_unref(state_->packet);
  // The packet gets its own padded buffer, which the caller's `data` need not have.
  if (av_new_packet(state_->packet, static_cast<int>(size)) < 0) return false;
  std::memcpy(state_->packet->data, data, size);
  if (avcodec_send_packet(state_->context, state_->packet) < 0) return false;
  return Drain();
}

bool PacketDecoder::Finish() {
  // A null packet switches the decoder to draining. It then takes no more packets, so a later
  // Decode returns false.
  if (!state_->opened || avcodec_send_packet(state_->context, nullptr) < 0) return false;
  return Drain();
}

bool PacketDecoder::Drain() {
  for (;;) {
    const int result = avcodec_receive_frame(state_->context, state_->frame);
    // Needing more input and being fully drained are both normal ends, so a packet that yields no
    // picture still counts as success.
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
    if (result < 0) return false;
    AVFrame* f = state_->frame;
    // The scaler is reused while size and pixel format stay the same and replaced when a frame
    // differs.
    state_->scaler = sws_getCachedContext(
        state_->scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
        f->height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!state_->scaler) return false;
    std::vector<uint8_t> picture(static_cast<size_t>(f->width) * f->height * 3);
    uint8_t* rows[4] = {picture.data()};
    int strides[4] = {f->width * 3};
    sws_scale(state_->scaler, f->data, f->linesize, 0, f->height, rows, strides);
    pictures_.push_back(std::move(picture));
    av_frame_unref(f);
  }
}

bool SamePicture(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                 uint16_t dibBitCount) {
  if (a.size() != b.size()) return false;
  // Dropping three bits leaves the five that a 16-bit frame stores: 0x08 and 0x0F both become 1
  // and match, while 0x10 becomes 2 and differs.
  const int drop = dibBitCount == 16 ? 3 : 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if ((a[i] >> drop) != (b[i] >> drop)) return false;
  }
  return true;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Zero is below a positive floor, so pictures of different sizes fail a quality check instead of
  // passing by accident.
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  if (sum == 0) return std::numeric_limits<double>::infinity();
  // The size divided by the sum is one over the mean squared error. An error of 10 in each byte
  // gives 10 * log10(65025 / 100), about 28.1 dB.
  return 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

}  // namespace codectest
