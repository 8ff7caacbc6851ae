#include "platform/codecs/libav_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace platform::codecs {
namespace {

// Quantiser used by the fixed-quantiser codecs when no quality is asked for:
// sharp enough for screen content, far better than the codecs' own 200 kbit/s.
constexpr int kDefaultQScale = 5;

// 0..10000 onto 31 (worst) .. 1 (best).
int QScaleForQuality(int32_t quality) {
  // A negative quality means none was asked for. Otherwise 7500 gives 31 - 22.5 = 8.5, rounded to
  // 9, and values above 10000 count as 10000.
  if (quality < 0) return kDefaultQScale;
  const double q = 31.0 - 30.0 * std::min(quality, 10000) / 10000.0;
  return std::clamp(static_cast<int>(std::lround(q)), 1, 31);
}

// 0..10000 onto x264's crf 40 (worst) .. 12 (best).
double CrfForQuality(int32_t quality) { return 40.0 - 28.0 * std::min(quality, 10000) / 10000.0; }

// One thread encodes up to a 1080p30 picture rate: x264 then spends the
// least CPU per frame (no hand-over between threads) and still keeps up.
constexpr int64_t kOneThreadPixelsPerSecond = 1920LL * 1080 * 30;

// Slices for faster pictures: one per core, as more slices than cores only
// add hand-overs.
int SlicesForMachine() {
  // hardware_concurrency may return 0 when the count is unknown, which is taken as one core.
  // Sixteen cores still give 8 slices.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<int>(std::min(8u, cores));
}

}  // namespace

void SilenceLibraryLog() {
  static std::once_flag once;
  // A callback that drops everything, rather than a level, so that a later
  // change of the level elsewhere in the process cannot bring the noise back.
  std::call_once(once, [] { av_log_set_callback([](void*, int, const char*, va_list) {}); });
}

LibavEncoder::LibavEncoder(const CodecProfile& profile_, const DibLayout& layout_)
    : profile(profile_), layout(layout_) {}

std::unique_ptr<LibavEncoder> LibavEncoder::Open(const CodecProfile& profile,
                                                 const CompressOptions& options,
                                                 const BitmapInfoHeader& input,
                                                 uint32_t framesPerSecond,
                                                 const EncoderSetup& setup) {
  SilenceLibraryLog();
  const std::optional<DibLayout> given = DibLayout::From(input);
  if (!given) return nullptr;
  const AVPixelFormat target = profile.PixelFormatFor(given->bitCount);
  if (target == AV_PIX_FMT_NONE) return nullptr;
  std::optional<DibLayout> layout = given;
  const bool odd = given->width % 2 != 0 || given->height % 2 != 0;
  if (profile.evenSizesOnly && odd) {
    if (!setup.padOddSizes) return nullptr;
    // The codec gets the frame one black column or row larger.
    BitmapInfoHeader even = input;
    even.biWidth += given->width % 2;
    even.biHeight += (given->topDown ? -1 : 1) * (given->height % 2);
    layout = DibLayout::From(even);
    if (!layout) return nullptr;
  }
  std::unique_ptr<LibavEncoder> encoder(new LibavEncoder(profile, *layout));
  if (layout->width != given->width || layout->height != given->height) {
    encoder->PreparePadding(*given);
  }
  encoder->source = DibFrameSource::Create(*layout, target);
  if (!encoder->source || !encoder->OpenCodec(options, framesPerSecond, setup.headersApart)) {
    return nullptr;
  }
  encoder->PrepareRepeats();
  encoder->BuildStoredFormat();
  return encoder;
}

bool LibavEncoder::OpenCodec(const CompressOptions& options, uint32_t framesPerSecond,
                             bool headersApart) {
  const AVCodec* codec = avcodec_find_encoder_by_name(profile.encoderName);
  if (!codec) return false;
  context.reset(avcodec_alloc_context3(codec));
  if (!context) return false;
  AVCodecContext* c = context.get();
  c->width = layout.width;
  c->height = layout.height;
  c->pix_fmt = profile.PixelFormatFor(layout.bitCount);
  const int fps = framesPerSecond > 0 ? static_cast<int>(std::min(framesPerSecond, 1000u)) : 30;
  c->time_base = AVRational{1, fps};
  c->framerate = AVRational{fps, 1};
  c->codec_tag = profile.code.value;
  c->max_b_frames = 0;
  if (headersApart) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  switch (profile.threading) {
    case Threading::kOne:
      c->thread_count = 1;
      break;
    case Threading::kSlices:
      c->thread_type = FF_THREAD_SLICE;
      c->thread_count = 0;
      break;
    case Threading::kOneThenSlices:
      if (PixelsPerSecond(fps) <= kOneThreadPixelsPerSecond) {
        c->thread_count = 1;
      } else {
        c->thread_type = FF_THREAD_SLICE;
        c->thread_count = SlicesForMachine();
      }
      break;
  }
  if (c->pix_fmt == AV_PIX_FMT_YUVJ420P) c->color_range = AVCOL_RANGE_JPEG;

  if ((options.flags & kCompressKeyFrames) && options.keyFrameEvery > 0) {
    const int every = static_cast<int>(std::min(options.keyFrameEvery, 100000u));
    if (profile.keyIntervalFromKeyintMin) {
      c->keyint_min = every;
    } else {
      c->gop_size = every;
    }
  }
  // A packet stored again as a later frame must stand alone.
  if (profile.repeat == RepeatForm::kSamePacket) c->gop_size = 1;

  constexpr int64_t kTightPixelsPerSecond = 1280LL * 720 * 30;
  const char* encoderOptions =
      profile.tightOptions[0] != '\0' && PixelsPerSecond(fps) > kTightPixelsPerSecond
          ? profile.tightOptions
          : profile.options;
  AVDictionary* raw = nullptr;
  if (encoderOptions[0] != '\0' && av_dict_parse_string(&raw, encoderOptions, "=", ":", 0) < 0) {
    av_dict_free(&raw);
    return false;
  }
  ApplyRateControl(options, &raw);
  std::unique_ptr<AVDictionary, DictionaryRelease> settings(raw);
  AVDictionary* pending = settings.release();
  const int opened = avcodec_open2(c, codec, &pending);
  // Options the codec did not know stay behind in `pending`.
  settings.reset(pending);
  return opened >= 0;
}

void LibavEncoder::PrepareRepeats() {
  const AVCodecContext* c = context.get();
  if (profile.repeat == RepeatForm::kSkipPicture) {
    skipPictures = std::make_unique<H264SkipPictures>();
    if (c->extradata_size > 0) skipPictures->Learn(c->extradata, c->extradata_size);
  } else if (profile.repeat == RepeatForm::kUncodedVop) {
    // The encoder's own time base, as OpenCodec set it.
    repeatVops = std::make_unique<Mpeg4RepeatVop>(c->width, c->height, c->time_base.den);
  }
}

int64_t LibavEncoder::PixelsPerSecond(int fps) const {
  return static_cast<int64_t>(layout.width) * layout.height * fps;
}

void LibavEncoder::ApplyRateControl(const CompressOptions& options, AVDictionary** settings) {
  AVCodecContext* c = context.get();
  const bool withRate = (options.flags & kCompressDataRate) && options.bytesPerSecond > 0;
  const int64_t bitsPerSecond = static_cast<int64_t>(options.bytesPerSecond) * 8;
  switch (profile.quality) {
    case QualityScale::kNone:
      break;
    case QualityScale::kQScale:
      // A data rate, when asked for, rules; otherwise a fixed quantiser.
      if (withRate) {
        c->bit_rate = bitsPerSecond;
      } else {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = QScaleForQuality(options.quality) * FF_QP2LAMBDA;
        frameQuality = c->global_quality;
      }
      break;
    case QualityScale::kCrf:
      if (withRate) {
        c->bit_rate = bitsPerSecond;
        c->rc_max_rate = bitsPerSecond;
        c->rc_buffer_size = static_cast<int>(std::min<int64_t>(bitsPerSecond, INT32_MAX));
      }
      if (options.quality >= 0) {
        av_dict_set(settings, "crf", std::to_string(CrfForQuality(options.quality)).c_str(), 0);
      }
      break;
  }
}

void LibavEncoder::BuildStoredFormat() {
  const AVCodecContext* c = context.get();
  std::vector<uint8_t> extraData(c->extradata, c->extradata + std::max(c->extradata_size, 0));
  // Headers kept apart (Annex B): the skip pictures' parameter set goes with
  // x264's, so that a container's decoder configuration holds every one.
  if (skipPictures && (c->flags & AV_CODEC_FLAG_GLOBAL_HEADER) && !extraData.empty()) {
    const std::vector<uint8_t> own = skipPictures->ParameterSet();
    if (!own.empty()) {
      extraData.insert(extraData.end(), {0, 0, 0, 1});
      extraData.insert(extraData.end(), own.begin(), own.end());
    }
  }
  const int extra = static_cast<int>(extraData.size());
  const auto codedBits =
      static_cast<uint16_t>(c->bits_per_coded_sample > 0 ? c->bits_per_coded_sample : 24);
  BitmapInfoHeader header = platform::DibHeader(layout.width, layout.height, codedBits);
  header.biSize = static_cast<uint32_t>(sizeof(BitmapInfoHeader) + extra);
  // Some codecs pick their tag from the pixel format they were opened with.
  header.biCompression = c->codec_tag != 0 ? c->codec_tag : profile.code.value;
  header.biSizeImage =
      static_cast<uint32_t>(layout.width) * static_cast<uint32_t>(layout.height) * 3;
  storedFormat.resize(sizeof header + extra);
  std::copy_n(reinterpret_cast<const uint8_t*>(&header), sizeof header, storedFormat.begin());
  std::copy(extraData.begin(), extraData.end(), storedFormat.begin() + sizeof header);
}

AVPacket* LibavEncoder::SparePacket() {
  if (spare.empty()) return av_packet_alloc();
  AVPacket* packet = spare.back().release();
  spare.pop_back();
  return packet;
}

void LibavEncoder::RecycleCurrent() {
  if (!current) return;
  av_packet_unref(current.get());
  spare.push_back(std::move(current));
}

bool LibavEncoder::CollectPackets() {
  for (;;) {
    PacketPtr packet(SparePacket());
    if (!packet) return false;
    const int result = avcodec_receive_packet(context.get(), packet.get());
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
      spare.push_back(std::move(packet));
      return true;
    }
    if (result < 0) return false;
    ready.push_back(std::move(packet));
  }
}

void LibavEncoder::PreparePadding(const DibLayout& given_) {
  given = given_;
  padded.assign(layout.bytes, 0);
  // Black, with the unused byte of 32-bit pixels at 0xFF as in the grab's rows.
  if (layout.bitCount == 32) {
    for (size_t i = 3; i < padded.size(); i += 4) padded[i] = 0xFF;
  }
}

const uint8_t* LibavEncoder::PadFrame(const uint8_t* pixels) {
  // Bottom-up rows: the added row is the first one of the padded frame, the
  // added column the last pixel of each row; both stay black.
  const size_t rowBytes = static_cast<size_t>(given->width) * (given->bitCount / 8);
  const int firstRow = given->topDown ? 0 : layout.height - given->height;
  for (int y = 0; y < given->height; ++y) {
    std::memcpy(padded.data() + static_cast<size_t>(firstRow + y) * layout.stride,
                pixels + static_cast<size_t>(y) * given->stride, rowBytes);
  }
  return padded.data();
}

bool LibavEncoder::Send(const void* pixels, size_t bytes) {
  RecycleCurrent();
  const size_t expected = given ? given->bytes : layout.bytes;
  if (finished || pixels == nullptr || bytes < expected) return false;
  const auto* frame = static_cast<const uint8_t*>(pixels);
  return SendFrame(source->Prepare(given ? PadFrame(frame) : frame));
}

bool LibavEncoder::SendTopDown(const void* pixels, size_t bytes, const ChangedRows& changes) {
  RecycleCurrent();
  if (finished || given || pixels == nullptr || bytes < layout.bytes) return false;
  return SendFrame(source->PrepareTopDown(static_cast<const uint8_t*>(pixels), changes));
}

bool LibavEncoder::SendFrame(AVFrame* frame) {
  if (!frame) return false;
  lastCodedPts = nextPts;
  frame->pts = nextPts++;
  frame->pict_type = forceKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  forceKeyFrame = false;
  frame->quality = frameQuality;
  return avcodec_send_frame(context.get(), frame) >= 0 && CollectPackets();
}

bool LibavEncoder::Finish() {
  RecycleCurrent();
  if (finished) return true;
  finished = true;
  return avcodec_send_frame(context.get(), nullptr) >= 0 && CollectPackets();
}

std::optional<EncodedFrame> LibavEncoder::TakePacket() {
  // The packet handed out last stays until a newer one replaces it: a repeat
  // of an intra-only frame stores its bytes again.
  if (ready.empty()) return std::nullopt;
  RecycleCurrent();
  current = std::move(ready.front());
  ready.pop_front();
  EncodedFrame out;
  out.data = current->data;
  out.size = static_cast<size_t>(current->size);
  out.keyFrame = (current->flags & AV_PKT_FLAG_KEY) != 0;
  // Skip pictures put in since the last IDR picture shift x264's frame numbers.
  if (skipPictures) {
    if (const std::vector<uint8_t>* renumbered = skipPictures->Pass(out.data, out.size)) {
      out.data = renumbered->data();
      out.size = renumbered->size();
    }
  }
  return out;
}

std::optional<EncodedFrame> LibavEncoder::MakeRepeat(int64_t frame) {
  EncodedFrame out;
  if (skipPictures) {
    const std::vector<uint8_t>* skip = skipPictures->MakeSkip();
    if (!skip) return std::nullopt;
    out.data = skip->data();
    out.size = skip->size();
    return out;
  }
  if (repeatVops) {
    const std::vector<uint8_t>& vop = repeatVops->Make(frame, lastCodedPts);
    out.data = vop.data();
    out.size = vop.size();
    return out;
  }
  return std::nullopt;
}

}  // namespace platform::codecs
