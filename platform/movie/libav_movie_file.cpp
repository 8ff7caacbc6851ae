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
  explicit AppenderOutput(avi::FileAppender& file_) : file(file_) {}

  static int Write(void* opaque, uint8_t* data, int size) {
    auto* self = static_cast<AppenderOutput*>(opaque);
    return self->WriteAt(data, static_cast<size_t>(size)) ? size : AVERROR(EIO);
  }
  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<AppenderOutput*>(opaque);
    const auto end = static_cast<int64_t>(self->file.End());
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE:
        return end;
      case SEEK_SET:
        break;
      case SEEK_CUR:
        offset += static_cast<int64_t>(self->position);
        break;
      case SEEK_END:
        offset += end;
        break;
      default:
        return AVERROR(EINVAL);
    }
    if (offset < 0 || offset > end) return AVERROR(EINVAL);
    self->position = static_cast<uint64_t>(offset);
    return offset;
  }

  // Bytes [0, size) as written last, for as far as they were kept.
  const std::vector<uint8_t>& Head() const { return head; }
  void KeepHead(size_t bytes) { headLimit = bytes; }

 private:
  bool WriteAt(const uint8_t* data, size_t size) {
    KeepInHead(data, size);
    const uint64_t end = file.End();
    const size_t patched =
        position < end ? static_cast<size_t>(std::min<uint64_t>(end - position, size)) : 0;
    if (patched > 0 && !file.Patch(position, data, patched)) return false;
    if (patched < size) {
      iovec rest{const_cast<uint8_t*>(data + patched), size - patched};
      if (!file.Append(&rest, 1)) return false;
    }
    position += size;
    return true;
  }

  void KeepInHead(const uint8_t* data, size_t size) {
    if (position >= headLimit) return;
    const size_t kept = static_cast<size_t>(std::min<uint64_t>(headLimit - position, size));
    if (head.size() < position + kept) head.resize(position + kept);
    std::memcpy(head.data() + position, data, kept);
  }

  avi::FileAppender& file;
  uint64_t position = 0;
  size_t headLimit = 1 << 16;
  std::vector<uint8_t> head;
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
  VideoPackets(LibavMovieFile& file_, AVStream* stream_, FourCC code_, uint32_t framesPerSecond,
               bool storesCode_)
      : file(file_),
        stream(stream_),
        code(code_),
        frameTime{1, static_cast<int>(framesPerSecond)},
        storesCode(storesCode_) {}
  bool SetFormat(const void* format, size_t bytes) override;
  bool Write(const void* data, size_t bytes, uint32_t samples, bool keyFrame) override;
  int64_t Length() const override { return frames; }

 private:
  LibavMovieFile& file;
  AVStream* stream;
  FourCC code;
  AVRational frameTime;
  bool storesCode;
  int64_t frames = 0;
};

class SoundPackets : public MovieSoundStream {
 public:
  virtual bool Finish() = 0;
  virtual int64_t SampleFrames() const = 0;
};

class LibavMovieFile final : public MovieFile {
 public:
  LibavMovieFile(Container container_, const MovieFileOptions& options_)
      : container(container_), options(options_), output(file) {}
  ~LibavMovieFile() override {
    if (!done) Close();
    Release();
  }

  bool Open(const std::filesystem::path& path, int* errorNumber);

  Container Kind() const override { return container; }
  MovieVideoStream* CreateVideoStream(const VideoStreamSpec& spec) override;
  MovieSoundStream* CreateSoundStream(const WaveFormatEx& format) override;
  bool CarriesG711() const override { return container == Container::kMatroska; }
  bool Begin() override;
  bool Close() override;
  void Discard() override;
  int LastError() const override { return file.LastError() != 0 ? file.LastError() : error; }

  // Hands one packet to the muxer, its times in `timeBase`. false once the
  // file failed or was given up.
  bool WritePacket(AVPacket* packet, AVStream* stream, AVRational timeBase);
  // Every stream's times go this much later (AV_TIME_BASE units): the AAC
  // encoder's first packets come before time 0 (its priming), which MP4
  // fragments cannot hold, and an edit list to hide them would have to be in
  // the moov written before them. Shifting all streams alike keeps them in step.
  void ShiftStart(int64_t microseconds) { startShift = microseconds; }
  AVFormatContext* Context() { return context; }

 private:
  void Release();
  bool WriteLengths();

  Container container;
  MovieFileOptions options;
  avi::FileAppender file;
  AppenderOutput output;
  AVFormatContext* context = nullptr;
  AVIOContext* io = nullptr;
  std::unique_ptr<VideoPackets> videoPackets;
  std::unique_ptr<MovieVideoStream> video;
  AVStream* videoStream = nullptr;
  uint32_t framesPerSecond = 0;
  std::unique_ptr<SoundPackets> sound;
  AVStream* soundStream = nullptr;
  int64_t startShift = 0;
  bool begun = false;
  bool failed = false;
  bool done = false;  // closed or given up: nothing reaches the muxer any more
  int error = 0;
};

bool VideoPackets::SetFormat(const void* format, size_t bytes) {
  if (bytes < sizeof(BitmapInfoHeader)) return false;
  BitmapInfoHeader header;
  std::memcpy(&header, format, sizeof header);
  const codecs::CodecProfile* profile = codecs::FindCodecProfile(code);
  const AVCodec* codec = profile ? avcodec_find_encoder_by_name(profile->encoderName) : nullptr;
  if (!codec) return false;
  AVCodecParameters* p = stream->codecpar;
  p->codec_type = AVMEDIA_TYPE_VIDEO;
  p->codec_id = codec->id;
  p->width = header.biWidth;
  p->height = std::abs(header.biHeight);
  p->bits_per_coded_sample = header.biBitCount;
  if (storesCode) p->codec_tag = header.biCompression;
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
  stream->time_base = frameTime;
  stream->avg_frame_rate = AVRational{frameTime.den, 1};
  return true;
}

bool VideoPackets::Write(const void* data, size_t bytes, uint32_t samples, bool keyFrame) {
  if (samples != 1) return false;
  const int64_t frame = frames++;
  if (bytes == 0) return true;
  AVPacket* packet = av_packet_alloc();
  if (!packet) return false;
  packet->data = static_cast<uint8_t*>(const_cast<void*>(data));
  packet->size = static_cast<int>(bytes);
  packet->pts = packet->dts = frame;
  packet->duration = 1;
  if (keyFrame) packet->flags |= AV_PKT_FLAG_KEY;
  const bool written = file.WritePacket(packet, stream, frameTime);
  av_packet_free(&packet);
  return written;
}

// PCM and G.711 blocks as they come (Matroska).
class PlainSound final : public SoundPackets {
 public:
  PlainSound(LibavMovieFile& file_, AVStream* stream_, const WaveFormatEx& format)
      : file(file_), stream(stream_), timeBase{1, static_cast<int>(format.nSamplesPerSec)} {}
  bool Write(const void* samples, size_t bytes, uint32_t sampleFrames) override {
    AVPacket* packet = av_packet_alloc();
    if (!packet) return false;
    packet->data = static_cast<uint8_t*>(const_cast<void*>(samples));
    packet->size = static_cast<int>(bytes);
    packet->pts = packet->dts = written;
    packet->duration = sampleFrames;
    packet->flags |= AV_PKT_FLAG_KEY;
    written += sampleFrames;
    const bool ok = file.WritePacket(packet, stream, timeBase);
    av_packet_free(&packet);
    return ok;
  }
  bool Finish() override { return true; }
  int64_t SampleFrames() const override { return written; }

 private:
  LibavMovieFile& file;
  AVStream* stream;
  AVRational timeBase;
  int64_t written = 0;
};

// 8- or 16-bit PCM compressed to AAC by libavcodec's own encoder (MP4).
class AacSound final : public SoundPackets {
 public:
  AacSound(LibavMovieFile& file_, AVStream* stream_) : file(file_), stream(stream_) {}

  bool Open(const WaveFormatEx& format) {
    if (format.wFormatTag != kWaveFormatPcm ||
        (format.wBitsPerSample != 8 && format.wBitsPerSample != 16)) {
      return false;
    }
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return false;
    context.reset(avcodec_alloc_context3(codec));
    if (!context) return false;
    AVCodecContext* c = context.get();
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
    if (avcodec_parameters_from_context(stream->codecpar, c) < 0) return false;
    stream->time_base = c->time_base;
    bits = format.wBitsPerSample;
    channels = format.nChannels;
    frameSize = c->frame_size > 0 ? c->frame_size : 1024;
    frame.reset(av_frame_alloc());
    packet.reset(av_packet_alloc());
    return frame && packet;
  }

  bool Write(const void* samples, size_t bytes, uint32_t sampleFrames) override {
    const size_t bytesPerFrame = static_cast<size_t>(channels) * (bits / 8);
    sampleFrames = std::min<uint32_t>(sampleFrames, static_cast<uint32_t>(bytes / bytesPerFrame));
    const auto* in = static_cast<const uint8_t*>(samples);
    for (uint32_t i = 0; i < sampleFrames; ++i) {
      for (int ch = 0; ch < channels; ++ch) {
        float value;
        if (bits == 16) {
          int16_t s;
          std::memcpy(&s, in + (static_cast<size_t>(i) * channels + ch) * 2, 2);
          value = static_cast<float>(s) / 32768.0f;
        } else {
          value =
              (static_cast<float>(in[static_cast<size_t>(i) * channels + ch]) - 128.0f) / 128.0f;
        }
        pending.push_back(value);
      }
      if (pending.size() == static_cast<size_t>(frameSize) * channels && !EncodePending()) {
        return false;
      }
    }
    return true;
  }

  bool Finish() override {
    if (finished) return true;
    finished = true;
    if (!pending.empty() && !EncodePending()) return false;
    return avcodec_send_frame(context.get(), nullptr) >= 0 && Drain();
  }

  int64_t SampleFrames() const override {
    return sent + static_cast<int64_t>(pending.size()) / std::max(channels, 1);
  }

  // How long the encoder's priming lasts: its first packet comes that much before 0.
  int64_t PrimingMicroseconds() const {
    return av_rescale(context->initial_padding, AV_TIME_BASE, context->sample_rate);
  }

 private:
  // Sends what is pending as one frame (the last may be shorter).
  bool EncodePending() {
    AVFrame* f = frame.get();
    av_frame_unref(f);
    f->format = AV_SAMPLE_FMT_FLTP;
    f->nb_samples = static_cast<int>(pending.size() / channels);
    f->sample_rate = context->sample_rate;
    if (av_channel_layout_copy(&f->ch_layout, &context->ch_layout) < 0) return false;
    if (av_frame_get_buffer(f, 0) < 0) return false;
    for (int ch = 0; ch < channels; ++ch) {
      auto* plane = reinterpret_cast<float*>(f->data[ch]);
      for (int i = 0; i < f->nb_samples; ++i)
        plane[i] = pending[static_cast<size_t>(i) * channels + ch];
    }
    f->pts = sent;
    sent += f->nb_samples;
    pending.clear();
    return avcodec_send_frame(context.get(), f) >= 0 && Drain();
  }

  bool Drain() {
    for (;;) {
      const int result = avcodec_receive_packet(context.get(), packet.get());
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
      if (result < 0) return false;
      const bool ok = file.WritePacket(packet.get(), stream, context->time_base);
      av_packet_unref(packet.get());
      if (!ok) return false;
    }
  }

  LibavMovieFile& file;
  AVStream* stream;
  CodecContextPtr context;
  FramePtr frame;
  PacketPtr packet;
  int bits = 16;
  int channels = 1;
  int frameSize = 1024;
  std::vector<float> pending;  // interleaved, less than one frame
  int64_t sent = 0;            // sample frames sent to the encoder
  bool finished = false;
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
  if (!file.Open(path)) {
    if (errorNumber) *errorNumber = file.LastError();
    return false;
  }
  const char* muxer = container == Container::kMp4 ? "mp4" : "matroska";
  if (avformat_alloc_output_context2(&context, nullptr, muxer, nullptr) < 0 || !context) {
    if (errorNumber) *errorNumber = ENOMEM;
    return false;
  }
  constexpr int kBufferBytes = 64 * 1024;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferBytes));
  if (buffer) {
    io = avio_alloc_context(buffer, kBufferBytes, 1, &output, nullptr, &AppenderOutput::Write,
                            &AppenderOutput::Seek);
  }
  if (!io) {
    av_free(buffer);
    if (errorNumber) *errorNumber = ENOMEM;
    return false;
  }
  context->pb = io;
  context->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_FLUSH_PACKETS;
  // The interleaver holds packets back until every stream has reached them:
  // no longer than this, so that a cut-off file keeps all but about a second.
  context->max_interleave_delta = 500000;
  return true;
}

MovieVideoStream* LibavMovieFile::CreateVideoStream(const VideoStreamSpec& spec) {
  if (video || begun || spec.framesPerSecond == 0 ||
      !CarriesVideo(container, spec.compressor.handler)) {
    return nullptr;
  }
  videoStream = avformat_new_stream(context, nullptr);
  if (!videoStream) return nullptr;
  framesPerSecond = spec.framesPerSecond;
  videoPackets =
      std::make_unique<VideoPackets>(*this, videoStream, spec.compressor.handler,
                                     spec.framesPerSecond, container == Container::kMatroska);
  video = MakeCompressedVideo(videoPackets.get(), spec, EncoderSetupFor(container));
  return video.get();
}

MovieSoundStream* LibavMovieFile::CreateSoundStream(const WaveFormatEx& format) {
  if (sound || begun || format.nSamplesPerSec == 0 || format.nChannels == 0) return nullptr;
  soundStream = avformat_new_stream(context, nullptr);
  if (!soundStream) return nullptr;
  if (container == Container::kMp4) {
    auto aac = std::make_unique<AacSound>(*this, soundStream);
    if (!aac->Open(format)) return nullptr;
    ShiftStart(aac->PrimingMicroseconds());
    sound = std::move(aac);
    return sound.get();
  }
  const AVCodecID codec = PlainSoundCodec(format);
  if (codec == AV_CODEC_ID_NONE) return nullptr;
  AVCodecParameters* p = soundStream->codecpar;
  p->codec_type = AVMEDIA_TYPE_AUDIO;
  p->codec_id = codec;
  p->sample_rate = static_cast<int>(format.nSamplesPerSec);
  av_channel_layout_default(&p->ch_layout, format.nChannels);
  p->bits_per_coded_sample = format.wBitsPerSample;
  p->block_align = format.nBlockAlign;
  p->bit_rate = static_cast<int64_t>(format.nAvgBytesPerSec) * 8;
  soundStream->time_base = AVRational{1, p->sample_rate};
  sound = std::make_unique<PlainSound>(*this, soundStream, format);
  return sound.get();
}

bool LibavMovieFile::Begin() {
  if (begun || done || !video) return false;
  AVDictionary* raw = nullptr;
  const std::string refresh = std::to_string(std::max<uint32_t>(options.refreshIntervalMs, 1));
  if (container == Container::kMp4) {
    // An empty moov first and a fragment about every refresh interval: a file
    // cut off plays up to its last whole fragment.
    av_dict_set(&raw, "movflags", "+empty_moov+default_base_moof", 0);
    av_dict_set(&raw, "frag_duration", (refresh + "000").c_str(), 0);
  } else {
    av_dict_set(&raw, "cluster_time_limit", refresh.c_str(), 0);
  }
  std::unique_ptr<AVDictionary, codecs::DictionaryRelease> settings(raw);
  AVDictionary* pending = settings.release();
  const int result = avformat_write_header(context, &pending);
  settings.reset(pending);
  begun = true;
  if (result < 0) {
    failed = true;
    error = file.LastError() != 0 ? file.LastError() : EIO;
    return false;
  }
  avio_flush(io);
  return io->error >= 0;
}

bool LibavMovieFile::WritePacket(AVPacket* packet, AVStream* stream, AVRational timeBase) {
  if (done || failed || !begun) return false;
  packet->stream_index = stream->index;
  av_packet_rescale_ts(packet, timeBase, stream->time_base);
  if (startShift != 0) {
    const int64_t shift = av_rescale_q(startShift, AV_TIME_BASE_Q, stream->time_base);
    if (packet->pts != AV_NOPTS_VALUE) packet->pts += shift;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts += shift;
  }
  const uint64_t endBefore = file.End();
  // The muxers hand on a whole cluster or fragment at a time (about once a
  // second); its last partial block goes into the file at once, so that a
  // recording killed after it ends with that cluster or fragment whole.
  if (av_interleaved_write_frame(context, packet) < 0 || io->error < 0 ||
      (file.End() != endBefore && !file.Flush())) {
    failed = true;
    error = file.LastError() != 0 ? file.LastError() : EIO;
    return false;
  }
  return true;
}

bool LibavMovieFile::Close() {
  if (done) return true;
  bool ok = true;
  if (begun) {
    // Held-back frames and sound go in before the trailer.
    if (video) ok = video->Finish() && ok;
    if (sound) ok = sound->Finish() && ok;
    if (!failed) {
      ok = av_write_trailer(context) >= 0 && ok;
      avio_flush(io);
      ok = io->error >= 0 && ok;
      if (ok && container == Container::kMp4) ok = WriteLengths();
    }
  }
  done = true;
  video.reset();
  ok = file.Close() && ok && !failed;
  Release();
  return ok;
}

void LibavMovieFile::Discard() {
  done = true;
  file.Discard();
  video.reset();
  Release();
}

void LibavMovieFile::Release() {
  video.reset();
  sound.reset();
  videoPackets.reset();
  if (io) {
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
  if (context) {
    avformat_free_context(context);
    context = nullptr;
  }
}

bool LibavMovieFile::WriteLengths() {
  std::vector<TrackLength> tracks;
  if (videoStream && videoPackets) {
    tracks.push_back({static_cast<uint32_t>(videoStream->index + 1),
                      static_cast<double>(videoPackets->Length()) / framesPerSecond});
  }
  if (soundStream && sound && soundStream->codecpar->sample_rate > 0) {
    tracks.push_back(
        {static_cast<uint32_t>(soundStream->index + 1),
         static_cast<double>(sound->SampleFrames()) / soundStream->codecpar->sample_rate});
  }
  for (const LengthPatch& patch : Mp4LengthPatches(output.Head(), tracks)) {
    if (!file.Patch(patch.offset, patch.bytes.data(), patch.bytes.size())) return false;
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
