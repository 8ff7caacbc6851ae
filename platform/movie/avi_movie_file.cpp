/*
 * Writes a movie through avi::AviFile, wrapping each chunk stream the writer hands out: frames
 * pass through a compressing or an uncompressed video object, while sound blocks go straight to
 * their chunks. A movie takes at most one stream of each kind, and a second request gets nullptr.
 * Close and Discard both set `done` and drop the wrappers, but they call the writer at different
 * points, because a compressor may still hold frames. The destructor closes a movie that neither
 * of them has ended.
 */
#include "platform/movie/avi_movie_file.h"

#include "platform/movie/video_streams.h"

namespace platform::movie {
namespace {

class AviSound final : public MovieSoundStream {
 public:
  explicit AviSound(avi::AviStream* chunks_) : chunks(chunks_) {}
  bool Write(const void* samples, size_t bytes, uint32_t sampleFrames) override {
    // Every block is flagged as a key frame, since PCM and G.711 decode without any earlier block.
    return chunks->Write(samples, bytes, sampleFrames, true);
  }

 private:
  avi::AviStream* chunks;
};

class AviMovieFile final : public MovieFile {
 public:
  explicit AviMovieFile(std::unique_ptr<avi::AviFile> file_) : file(std::move(file_)) {}
  ~AviMovieFile() override {
    if (!done) Close();
  }

  Container Kind() const override { return Container::kAvi; }

  MovieVideoStream* CreateVideoStream(const VideoStreamSpec& spec) override {
    if (video) return nullptr;
    const bool uncompressed = spec.compressor.handler == kUncompressedCode;
    avi::StreamInfo header;
    header.fccType = avi::kStreamTypeVideo;
    header.fccHandler = spec.compressor.handler;
    // AVI takes dwRate / dwScale as samples per second, and a video sample is one frame: 30 over 1
    // plays at 30 frames a second.
    header.dwScale = 1;
    header.dwRate = spec.framesPerSecond;
    header.dwQuality = -1;
    header.rcRight = static_cast<int16_t>(spec.frameFormat.biWidth);
    header.rcBottom = static_cast<int16_t>(spec.frameFormat.biHeight);
    header.szName = "Video #1";
    avi::AviStream* chunks =
        file->CreateStream(header, uncompressed ? avi::ChunkKind::kUncompressedVideo
                                                : avi::ChunkKind::kCompressedVideo);
    if (chunks == nullptr) return nullptr;
    video = uncompressed ? MakeUncompressedVideo(chunks, spec)
                         : MakeCompressedVideo(chunks, spec, EncoderSetupFor(Container::kAvi));
    return video.get();
  }

  MovieSoundStream* CreateSoundStream(const WaveFormatEx& format) override {
    // A sample size of 0 would tell AVI readers that samples vary in size, so a format without a
    // block size is refused.
    if (sound || format.nBlockAlign == 0) return nullptr;
    avi::StreamInfo header;
    header.fccType = avi::kStreamTypeAudio;
    header.fccHandler = FourCC{};
    header.dwScale = 1;
    header.dwRate = format.nSamplesPerSec;
    header.dwQuality = -1;
    // One sample is one block across all channels: 16-bit stereo has 4 bytes, and at 48000 a
    // second the rate is 192000 bytes.
    header.dwSampleSize = format.nBlockAlign;
    header.szName = "Audio #1";
    avi::AviStream* chunks = file->CreateStream(header, avi::ChunkKind::kSound);
    if (chunks == nullptr || !chunks->SetFormat(&format, sizeof format)) return nullptr;
    sound = std::make_unique<AviSound>(chunks);
    return sound.get();
  }

  bool CarriesG711() const override { return true; }
  bool Begin() override { return file->Begin(); }

  bool Close() override {
    if (done) return true;
    done = true;
    // The compressor's held-back frames go in before the indexes.
    if (video) video->Finish();
    // Pointers returned by the Create calls are dead from here on.
    video.reset();
    sound.reset();
    return file->Close();
  }

  void Discard() override {
    // Keeps the destructor from calling Close on a file that was given up.
    done = true;
    // The file is given up first, so that the compressor's held-back frames,
    // written as it goes, no longer reach it.
    file->Discard();
    video.reset();
    sound.reset();
  }

  int LastError() const override { return file->LastError(); }

 private:
  std::unique_ptr<avi::AviFile> file;
  std::unique_ptr<MovieVideoStream> video;
  std::unique_ptr<MovieSoundStream> sound;
  bool done = false;  // closed or given up
};

}  // namespace

std::unique_ptr<MovieFile> CreateAviMovie(const std::filesystem::path& path,
                                          const MovieFileOptions& options, int* errorNumber) {
  avi::WriterOptions aviOptions;
  aviOptions.riffPartLimit = options.riffPartLimit;
  aviOptions.refreshIntervalMs = options.refreshIntervalMs;
  std::unique_ptr<avi::AviFile> file = avi::AviFile::Create(path, aviOptions, errorNumber);
  if (!file) return nullptr;
  return std::make_unique<AviMovieFile>(std::move(file));
}

}  // namespace platform::movie
