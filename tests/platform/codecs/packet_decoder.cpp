/*
 * Turns compressed packets back into B,G,R pictures with libavcodec and measures how close two
 * pictures are. The constructor sets up a decoder from the stored header and the bytes behind it;
 * Decode and Finish feed it, and both end in Drain, which converts the finished frames with
 * swscale and appends them to pictures_. Callers should check ok() first and call Finish once
 * after the last packet.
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

// Owns the FFmpeg objects. The pointers start null and the free functions accept null, so
// destruction works after a constructor that returned early.
struct PacketDecoder::State {
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  bool opened = false;
  ~State() {
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
  }
};

// Each early return leaves opened false, which ok() reports and which makes Decode and Finish
// refuse.
PacketDecoder::PacketDecoder(const std::string& decoderName,
                             const std::vector<uint8_t>& storedFormat)
    : state(std::make_unique<State>()) {
  av_log_set_level(AV_LOG_QUIET);
  if (storedFormat.size() < sizeof(platform::BitmapInfoHeader)) return;
  platform::BitmapInfoHeader header;
  std::memcpy(&header, storedFormat.data(), sizeof header);
  const AVCodec* codec = avcodec_find_decoder_by_name(decoderName.c_str());
  if (!codec) return;
  AVCodecContext* c = state->context = avcodec_alloc_context3(codec);
  c->width = header.biWidth;
  c->height = std::abs(header.biHeight);
  c->codec_tag = header.biCompression;
  c->bits_per_coded_sample = header.biBitCount;
  // With one thread there is no frame threading to delay pictures.
  c->thread_count = 1;
  const size_t extra = storedFormat.size() - sizeof header;
  if (extra > 0) {
    // libavcodec requires zeroed padding behind extradata, not counted in extradata_size. The
    // context frees this buffer itself, so it must come from FFmpeg's allocator.
    c->extradata = static_cast<uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(c->extradata, storedFormat.data() + sizeof header, extra);
    c->extradata_size = static_cast<int>(extra);
  }
  state->frame = av_frame_alloc();
  state->packet = av_packet_alloc();
  state->opened = avcodec_open2(c, codec, nullptr) >= 0;
}

// Defined here because unique_ptr needs the complete State to delete it.
PacketDecoder::~PacketDecoder() = default;

bool PacketDecoder::ok() const { return state->opened; }

bool PacketDecoder::Decode(const uint8_t* data, size_t size) {
  if (!state->opened) return false;
  av_packet_unref(state->packet);
  if (av_new_packet(state->packet, static_cast<int>(size)) < 0) return false;
  std::memcpy(state->packet->data, data, size);
  if (avcodec_send_packet(state->context, state->packet) < 0) return false;
  return Drain();
}

// A null packet switches the decoder to draining, after which it accepts no more packets.
bool PacketDecoder::Finish() {
  if (!state->opened || avcodec_send_packet(state->context, nullptr) < 0) return false;
  return Drain();
}

bool PacketDecoder::Drain() {
  for (;;) {
    const int result = avcodec_receive_frame(state->context, state->frame);
    // EAGAIN means the decoder wants more input and EOF that it is fully drained; both end the
    // loop normally.
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
    if (result < 0) return false;
    AVFrame* f = state->frame;
    // May free the old context and return a new one, so the result must replace the stored
    // pointer.
    state->scaler = sws_getCachedContext(state->scaler, f->width, f->height,
                                         static_cast<AVPixelFormat>(f->format), f->width, f->height,
                                         AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!state->scaler) return false;
    std::vector<uint8_t> picture(static_cast<size_t>(f->width) * f->height * 3);
    uint8_t* rows[4] = {picture.data()};
    int strides[4] = {f->width * 3};
    sws_scale(state->scaler, f->data, f->linesize, 0, f->height, rows, strides);
    pictures_.push_back(std::move(picture));
    av_frame_unref(f);
  }
}

bool SamePicture(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                 uint16_t dibBitCount) {
  if (a.size() != b.size()) return false;
  // Dropping three bits compares 5-bit colours however they were widened: 176 and 181 both become
  // 22.
  const int drop = dibBitCount == 16 ? 3 : 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if ((a[i] >> drop) != (b[i] >> drop)) return false;
  }
  return true;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Zero lies below the lossy floor, so mismatched or empty pictures fail the test.
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  if (sum == 0) return std::numeric_limits<double>::infinity();
  // The mean squared error is sum / size. If every byte is off by 10 it is 100, giving about 28.1
  // dB.
  return 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

}  // namespace codectest
