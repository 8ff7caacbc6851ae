#include "platform/movie/libav_movie_file.h"

#include <sys/uio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "platform/avi/file_appender.h"
#include "platform/codecs/codec_profile.h"
#include "platform/codecs/libav_handles.h"
#include "platform/movie/mp4_lengths.h"
#include "platform/movie/video_streams.h"

namespace platform::movie {
namespace {

using codecs::CodecContextPtr;
using codecs::FramePtr;
using codecs::PacketPtr;

// libavformat's output over our appender: writes at the muxer's position,
// appended at the end or patched over bytes already written (sizes, cues).
// The first bytes (the header) are kept, to find the MP4's length fields in.
class AppenderOutput {
 public:
  explicit AppenderOutput(avi::FileAppender& file) : file_(file) {}

  static int Write(void* opaque, uint8_t* data, int size) {
    auto* self = static_cast<AppenderOutput*>(opaque);
    return self->WriteAt(data, static_cast<size_t>(size)) ? size : AVERROR(EIO);
  }
  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<AppenderOutput*>(opaque);
    const auto end = static_cast<int64_t>(self->file_.End());
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE:
        return end;
      case SEEK_SET:
        break;
      case SEEK_CUR:
        offset += static_cast<int64_t>(self->position_);
        break;
      case SEEK_END:
        offset += end;
        break;
      default:
        return AVERROR(EINVAL);
    }
    if (offset < 0 || offset > end) return AVERROR(EINVAL);
    self->position_ = static_cast<uint64_t>(offset);
    return offset;
  }

  // Bytes [0, size) as written last, for as far as they were kept.
  const std::vector<uint8_t>& Head() const { return head_; }
  void KeepHead(size_t bytes) { headLimit_ = bytes; }

 private:
  bool WriteAt(const uint8_t* data, size_t size) {
    KeepInHead(data, size);
    const uint64_t end = file_.End();
    const size_t patched =
        position_ < end ? static_cast<size_t>(std::min<uint64_t>(end - position_, size)) : 0;
    if (patched > 0 && !file_.Patch(position_, data, patched)) return false;
    if (patched < size) {
      iovec rest{const_cast<uint8_t*>(data + patched), size - patched};
      if (!file_.Append(&rest, 1)) return false;
    }
    position_ += size;
    return true;
  }

  void KeepInHead(const uint8_t* data, size_t size) {
    if (position_ >= headLimit_) return;
    const size_t kept = static_cast<size_t>(std::min<uint64_t>(headLimit_ - position_, size));
    if (head_.size() < position_ + kept) head_.resize(position_ + kept);
    std::memcpy(head_.data() + position_, data, kept);
  }

  avi::FileAppender& file_;
  uint64_t position_ = 0;
  size_t headLimit_ = 1 << 16;
  std::vector<uint8_t> head_;
};

// What a stream has put out, for the lengths written at the end.
struct StreamLength {
  AVRational timeBase{1, 1};
  int64_t units = 0;  // in timeBase
};

class LibavMovieFile;

// The muxer's video stream, fed one packet per frame by the compressing
// stream (the AviStream it writes to). An empty packet (a repeat without a
// picture of its own) only takes its frame time.
class VideoPackets final : public avi::AviStream {
 public:
  // `storesCode`: the container keeps the four-character code (Matroska's
  // VfW mode), which tells codecs of several layouts apart (Ut Video).
  VideoPackets(LibavMovieFile& file, AVStream* stream, FourCC code, uint32_t framesPerSecond,
               bool storesCode)
      : file_(file),
        stream_(stream),
        code_(code),
        frameTime_{1, static_cast<int>(framesPerSecond)},
        storesCode_(storesCode) {}
  bool SetFormat(const void* format, size_t bytes) override;
  bool Write(const void* data, size_t bytes, uint32_t samples, bool keyFrame) override;
  int64_t Length() const override { return frames_; }

 private:
  LibavMovieFile& file_;
  AVStream* stream_;
  FourCC code_;
  AVRational frameTime_;
  bool storesCode_;
  int64_t frames_ = 0;
};

class SoundPackets : public MovieSoundStream {
 public:
  virtual bool Finish() = 0;
  virtual int64_t SampleFrames() const = 0;
};

class LibavMovieFile final : public MovieFile {
 public:
  LibavMovieFile(Container container, const MovieFileOptions& options)
      : container_(container), options_(options), output_(file_) {}
  ~LibavMovieFile() override {
    if (!done_) Close();
    Release();
  }

  bool Open(const std::filesystem::path& path, int* errorNumber);

  Container Kind() const override { return container_; }
  MovieVideoStream* CreateVideoStream(const VideoStreamSpec& spec) override;
  MovieSoundStream* CreateSoundStream(const WaveFormatEx& format) override;
  bool CarriesG711() const override { return container_ == Container::kMatroska; }
  bool Begin() override;
  bool Close() override;
  void Discard() override;
  int LastError() const override { return file_.LastError() != 0 ? file_.LastError() : error_; }

  // Hands one packet to the muxer, its times in `timeBase`. false once the
  // file failed or was given up.
  bool WritePacket(AVPacket* packet, AVStream* stream, AVRational timeBase);
  // Every stream's times go this much later (AV_TIME_BASE units): the AAC
  // encoder's first packets come before time 0 (its priming), which MP4
  // fragments cannot hold, and an edit list to hide them would have to be in
  // the moov written before them. Shifting all streams alike keeps them in step.
  void ShiftStart(int64_t microseconds) { startShift_ = microseconds; }
  AVFormatContext* Context() { return context_; }

 private:
  void Release();
  bool WriteLengths();

  Container container_;
  MovieFileOptions options_;
  avi::FileAppender file_;
  AppenderOutput output_;
  AVFormatContext* context_ = nullptr;
  AVIOContext* io_ = nullptr;
  std::unique_ptr<VideoPackets> videoPackets_;
  std::unique_ptr<MovieVideoStream> video_;
  AVStream* videoStream_ = nullptr;
  uint32_t framesPerSecond_ = 0;
  std::unique_ptr<SoundPackets> sound_;
  AVStream* soundStream_ = nullptr;
  int64_t startShift_ = 0;
  bool begun_ = false;
  bool failed_ = false;
  bool done_ = false;  // closed or given up: nothing reaches the muxer any more
  int error_ = 0;
};

bool VideoPackets::SetFormat(const void* format, size_t bytes) {
  if (bytes < sizeof(BitmapInfoHeader)) return false;
  BitmapInfoHeader header;
  std::memcpy(&header, format, sizeof header);
  const codecs::CodecProfile* profile = codecs::FindCodecProfile(code_);
  const AVCodec* codec = profile ? avcodec_find_encoder_by_name(profile->encoderName) : nullptr;
  if (!codec) return false;
  AVCodecParameters* p = stream_->codecpar;
  p->codec_type = AVMEDIA_TYPE_VIDEO;
  p->codec_id = codec->id;
  p->width = header.biWidth;
  p->height = std::abs(header.biHeight);
  p->bits_per_coded_sample = header.biBitCount;
  if (storesCode_) p->codec_tag = header.biCompression;
  p->sample_aspect_ratio = AVRational{1, 1};
  p->field_order = AV_FIELD_PROGRESSIVE;
  if (codec->id == AV_CODEC_ID_MJPEG) p->color_range = AVCOL_RANGE_JPEG;
  if (codec->id == AV_CODEC_ID_H264 || codec->id == AV_CODEC_ID_MPEG4)
    p->format = AV_PIX_FMT_YUV420P;
  const size_t extra = bytes - sizeof header;
  if (extra > 0) {
    p->extradata = static_cast<uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!p->extradata) return false;
    std::memcpy(p->extradata, static_cast<const uint8_t*>(format) + sizeof header, extra);
    p->extradata_size = static_cast<int>(extra);
  }
  stream_->time_base = frameTime_;
  stream_->avg_frame_rate = AVRational{frameTime_.den, 1};
  return true;
}

bool VideoPackets::Write(const void* data, size_t bytes, uint32_t samples, bool keyFrame) {
  if (samples != 1) return false;
  const int64_t frame = frames_++;
  if (bytes == 0) return true;
  AVPacket* packet = av_packet_alloc();
  if (!packet) return false;
  packet->data = static_cast<uint8_t*>(const_cast<void*>(data));
  packet->size = static_cast<int>(bytes);
  packet->pts = packet->dts = frame;
  packet->duration = 1;
  if (keyFrame) packet->flags |= AV_PKT_FLAG_KEY;
  const bool written = file_.WritePacket(packet, stream_, frameTime_);
  av_packet_free(&packet);
  return written;
}

// PCM and G.711 blocks as they come (Matroska).
class PlainSound final : public SoundPackets {
 public:
  PlainSound(LibavMovieFile& file, AVStream* stream, const WaveFormatEx& format)
      : file_(file), stream_(stream), timeBase_{1, static_cast<int>(format.nSamplesPerSec)} {}
  bool Write(const void* samples, size_t bytes, uint32_t sampleFrames) override {
    AVPacket* packet = av_packet_alloc();
    if (!packet) return false;
    packet->data = static_cast<uint8_t*>(const_cast<void*>(samples));
    packet->size = static_cast<int>(bytes);
    packet->pts = packet->dts = written_;
    packet->duration = sampleFrames;
    packet->flags |= AV_PKT_FLAG_KEY;
    written_ += sampleFrames;
    const bool ok = file_.WritePacket(packet, stream_, timeBase_);
    av_packet_free(&packet);
    return ok;
  }
  bool Finish() override { return true; }
  int64_t SampleFrames() const override { return written_; }

 private:
  LibavMovieFile& file_;
  AVStream* stream_;
  AVRational timeBase_;
  int64_t written_ = 0;
};

// 8- or 16-bit PCM compressed to AAC by libavcodec's own encoder (MP4).
class AacSound final : public SoundPackets {
 public:
  AacSound(LibavMovieFile& file, AVStream* stream) : file_(file), stream_(stream) {}

  bool Open(const WaveFormatEx& format) {
    if (format.wFormatTag != kWaveFormatPcm ||
        (format.wBitsPerSample != 8 && format.wBitsPerSample != 16)) {
      return false;
    }
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return false;
    context_.reset(avcodec_alloc_context3(codec));
    if (!context_) return false;
    AVCodecContext* c = context_.get();
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = static_cast<int>(format.nSamplesPerSec);
    av_channel_layout_default(&c->ch_layout, format.nChannels);
    c->bit_rate = 64000LL * format.nChannels;
    c->time_base = AVRational{1, c->sample_rate};
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The fast coder: about a quarter of the default coder's CPU here
    // (bench_containers: 0.2-0.4 ms against 1.3 ms a 30 fps frame of 48 kHz
    // stereo), at 64 kbit/s a channel.
    AVDictionary* settings = nullptr;
    av_dict_set(&settings, "aac_coder", "fast", 0);
    const int opened = avcodec_open2(c, codec, &settings);
    av_dict_free(&settings);
    if (opened < 0) return false;
    if (avcodec_parameters_from_context(stream_->codecpar, c) < 0) return false;
    stream_->time_base = c->time_base;
    bits_ = format.wBitsPerSample;
    channels_ = format.nChannels;
    frameSize_ = c->frame_size > 0 ? c->frame_size : 1024;
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    return frame_ && packet_;
  }

  bool Write(const void* samples, size_t bytes, uint32_t sampleFrames) override {
    const size_t bytesPerFrame = static_cast<size_t>(channels_) * (bits_ / 8);
    sampleFrames = std::min<uint32_t>(sampleFrames, static_cast<uint32_t>(bytes / bytesPerFrame));
    const auto* in = static_cast<const uint8_t*>(samples);
    for (uint32_t i = 0; i < sampleFrames; ++i) {
      for (int ch = 0; ch < channels_; ++ch) {
        float value;
        if (bits_ == 16) {
          int16_t s;
          std::memcpy(&s, in + (static_cast<size_t>(i) * channels_ + ch) * 2, 2);
          value = static_cast<float>(s) / 32768.0f;
        } else {
          value =
              (static_cast<float>(in[static_cast<size_t>(i) * channels_ + ch]) - 128.0f) / 128.0f;
        }
        pending_.push_back(value);
      }
      if (pending_.size() == static_cast<size_t>(frameSize_) * channels_ && !EncodePending()) {
        return false;
      }
    }
    return true;
  }

  bool Finish() override {
    if (finished_) return true;
    finished_ = true;
    if (!pending_.empty() && !EncodePending()) return false;
    return avcodec_send_frame(context_.get(), nullptr) >= 0 && Drain();
  }

  int64_t SampleFrames() const override {
    return sent_ + static_cast<int64_t>(pending_.size()) / std::max(channels_, 1);
  }

  // How long the encoder's priming lasts: its first packet comes that much before 0.
  int64_t PrimingMicroseconds() const {
    return av_rescale(context_->initial_padding, AV_TIME_BASE, context_->sample_rate);
  }

 private:
  // Sends what is pending as one frame (the last may be shorter).
  bool EncodePending() {
    AVFrame* f = frame_.get();
    av_frame_unref(f);
    f->format = AV_SAMPLE_FMT_FLTP;
    f->nb_samples = static_cast<int>(pending_.size() / channels_);
    f->sample_rate = context_->sample_rate;
    if (av_channel_layout_copy(&f->ch_layout, &context_->ch_layout) < 0) return false;
    if (av_frame_get_buffer(f, 0) < 0) return false;
    for (int ch = 0; ch < channels_; ++ch) {
      auto* plane = reinterpret_cast<float*>(f->data[ch]);
      for (int i = 0; i < f->nb_samples; ++i)
        plane[i] = pending_[static_cast<size_t>(i) * channels_ + ch];
    }
    f->pts = sent_;
    sent_ += f->nb_samples;
    pending_.clear();
    return avcodec_send_frame(context_.get(), f) >= 0 && Drain();
  }

  bool Drain() {
    for (;;) {
      const int result = avcodec_receive_packet(context_.get(), packet_.get());
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
      if (result < 0) return false;
      const bool ok = file_.WritePacket(packet_.get(), stream_, context_->time_base);
      av_packet_unref(packet_.get());
      if (!ok) return false;
    }
  }

  LibavMovieFile& file_;
  AVStream* stream_;
  CodecContextPtr context_;
  FramePtr frame_;
  PacketPtr packet_;
  int bits_ = 16;
  int channels_ = 1;
  int frameSize_ = 1024;
  std::vector<float> pending_;  // interleaved, less than one frame
  int64_t sent_ = 0;            // sample frames sent to the encoder
  bool finished_ = false;
};

AVCodecID PlainSoundCodec(const WaveFormatEx& format) {
  switch (format.wFormatTag) {
    case kWaveFormatPcm:
      return format.wBitsPerSample == 8 ? AV_CODEC_ID_PCM_U8 : AV_CODEC_ID_PCM_S16LE;
    case kWaveFormatMuLaw:
      return AV_CODEC_ID_PCM_MULAW;
    case kWaveFormatALaw:
      return AV_CODEC_ID_PCM_ALAW;
    default:
      return AV_CODEC_ID_NONE;
  }
}

bool LibavMovieFile::Open(const std::filesystem::path& path, int* errorNumber) {
  codecs::SilenceLibraryLog();
  if (!file_.Open(path)) {
    if (errorNumber) *errorNumber = file_.LastError();
    return false;
  }
  const char* muxer = container_ == Container::kMp4 ? "mp4" : "matroska";
  if (avformat_alloc_output_context2(&context_, nullptr, muxer, nullptr) < 0 || !context_) {
    if (errorNumber) *errorNumber = ENOMEM;
    return false;
  }
  constexpr int kBufferBytes = 64 * 1024;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferBytes));
  if (buffer) {
    io_ = avio_alloc_context(buffer, kBufferBytes, 1, &output_, nullptr, &AppenderOutput::Write,
                             &AppenderOutput::Seek);
  }
  if (!io_) {
    av_free(buffer);
    if (errorNumber) *errorNumber = ENOMEM;
    return false;
  }
  context_->pb = io_;
  context_->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_FLUSH_PACKETS;
  // The interleaver holds packets back until every stream has reached them:
  // no longer than this, so that a cut-off file keeps all but about a second.
  context_->max_interleave_delta = 500000;
  return true;
}

MovieVideoStream* LibavMovieFile::CreateVideoStream(const VideoStreamSpec& spec) {
  if (video_ || begun_ || spec.framesPerSecond == 0 ||
      !CarriesVideo(container_, spec.compressor.handler)) {
    return nullptr;
  }
  videoStream_ = avformat_new_stream(context_, nullptr);
  if (!videoStream_) return nullptr;
  framesPerSecond_ = spec.framesPerSecond;
  videoPackets_ =
      std::make_unique<VideoPackets>(*this, videoStream_, spec.compressor.handler,
                                     spec.framesPerSecond, container_ == Container::kMatroska);
  video_ = MakeCompressedVideo(videoPackets_.get(), spec, EncoderSetupFor(container_));
  return video_.get();
}

MovieSoundStream* LibavMovieFile::CreateSoundStream(const WaveFormatEx& format) {
  if (sound_ || begun_ || format.nSamplesPerSec == 0 || format.nChannels == 0) return nullptr;
  soundStream_ = avformat_new_stream(context_, nullptr);
  if (!soundStream_) return nullptr;
  if (container_ == Container::kMp4) {
    auto aac = std::make_unique<AacSound>(*this, soundStream_);
    if (!aac->Open(format)) return nullptr;
    ShiftStart(aac->PrimingMicroseconds());
    sound_ = std::move(aac);
    return sound_.get();
  }
  const AVCodecID codec = PlainSoundCodec(format);
  if (codec == AV_CODEC_ID_NONE) return nullptr;
  AVCodecParameters* p = soundStream_->codecpar;
  p->codec_type = AVMEDIA_TYPE_AUDIO;
  p->codec_id = codec;
  p->sample_rate = static_cast<int>(format.nSamplesPerSec);
  av_channel_layout_default(&p->ch_layout, format.nChannels);
  p->bits_per_coded_sample = format.wBitsPerSample;
  p->block_align = format.nBlockAlign;
  p->bit_rate = static_cast<int64_t>(format.nAvgBytesPerSec) * 8;
  soundStream_->time_base = AVRational{1, p->sample_rate};
  sound_ = std::make_unique<PlainSound>(*this, soundStream_, format);
  return sound_.get();
}

bool LibavMovieFile::Begin() {
  if (begun_ || done_ || !video_) return false;
  AVDictionary* raw = nullptr;
  const std::string refresh = std::to_string(std::max<uint32_t>(options_.refreshIntervalMs, 1));
  if (container_ == Container::kMp4) {
    // An empty moov first and a fragment about every refresh interval: a file
    // cut off plays up to its last whole fragment.
    av_dict_set(&raw, "movflags", "+empty_moov+default_base_moof", 0);
    av_dict_set(&raw, "frag_duration", (refresh + "000").c_str(), 0);
  } else {
    av_dict_set(&raw, "cluster_time_limit", refresh.c_str(), 0);
  }
  std::unique_ptr<AVDictionary, codecs::DictionaryRelease> settings(raw);
  AVDictionary* pending = settings.release();
  const int result = avformat_write_header(context_, &pending);
  settings.reset(pending);
  begun_ = true;
  if (result < 0) {
    failed_ = true;
    error_ = file_.LastError() != 0 ? file_.LastError() : EIO;
    return false;
  }
  avio_flush(io_);
  return io_->error >= 0;
}

bool LibavMovieFile::WritePacket(AVPacket* packet, AVStream* stream, AVRational timeBase) {
  if (done_ || failed_ || !begun_) return false;
  packet->stream_index = stream->index;
  av_packet_rescale_ts(packet, timeBase, stream->time_base);
  if (startShift_ != 0) {
    const int64_t shift = av_rescale_q(startShift_, AV_TIME_BASE_Q, stream->time_base);
    if (packet->pts != AV_NOPTS_VALUE) packet->pts += shift;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts += shift;
  }
  const uint64_t endBefore = file_.End();
  // The muxers hand on a whole cluster or fragment at a time (about once a
  // second); its last partial block goes into the file at once, so that a
  // recording killed after it ends with that cluster or fragment whole.
  if (av_interleaved_write_frame(context_, packet) < 0 || io_->error < 0 ||
      (file_.End() != endBefore && !file_.Flush())) {
    failed_ = true;
    error_ = file_.LastError() != 0 ? file_.LastError() : EIO;
    return false;
  }
  return true;
}

bool LibavMovieFile::Close() {
  if (done_) return true;
  bool ok = true;
  if (begun_) {
    // Held-back frames and sound go in before the trailer.
    if (video_) ok = video_->Finish() && ok;
    if (sound_) ok = sound_->Finish() && ok;
    if (!failed_) {
      ok = av_write_trailer(context_) >= 0 && ok;
      avio_flush(io_);
      ok = io_->error >= 0 && ok;
      if (ok && container_ == Container::kMp4) ok = WriteLengths();
    }
  }
  done_ = true;
  video_.reset();
  ok = file_.Close() && ok && !failed_;
  Release();
  return ok;
}

void LibavMovieFile::Discard() {
  done_ = true;
  file_.Discard();
  video_.reset();
  Release();
}

void LibavMovieFile::Release() {
  video_.reset();
  sound_.reset();
  videoPackets_.reset();
  if (io_) {
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
  if (context_) {
    avformat_free_context(context_);
    context_ = nullptr;
  }
}

bool LibavMovieFile::WriteLengths() {
  std::vector<TrackLength> tracks;
  if (videoStream_ && videoPackets_) {
    tracks.push_back({static_cast<uint32_t>(videoStream_->index + 1),
                      static_cast<double>(videoPackets_->Length()) / framesPerSecond_});
  }
  if (soundStream_ && sound_ && soundStream_->codecpar->sample_rate > 0) {
    tracks.push_back(
        {static_cast<uint32_t>(soundStream_->index + 1),
         static_cast<double>(sound_->SampleFrames()) / soundStream_->codecpar->sample_rate});
  }
  for (const LengthPatch& patch : Mp4LengthPatches(output_.Head(), tracks)) {
    if (!file_.Patch(patch.offset, patch.bytes.data(), patch.bytes.size())) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<MovieFile> CreateLibavMovie(const std::filesystem::path& path, Container container,
                                            const MovieFileOptions& options, int* errorNumber) {
  auto file = std::make_unique<LibavMovieFile>(container, options);
  if (!file->Open(path, errorNumber)) return nullptr;
  return file;
}

}  // namespace platform::movie
