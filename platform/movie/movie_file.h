#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/codecs/compressor.h"
#include "platform/formats/bitmap_info.h"
#include "platform/formats/changed_rows.h"
#include "platform/formats/fourcc.h"
#include "platform/formats/wave_format.h"

namespace platform::movie {

// The kinds of movie file written.
enum class Container { kAvi, kMatroska, kMp4 };

// The container a movie of this name is written in: a name ending in ".mkv"
// Matroska, ".mp4" MP4 (either case), anything else (or no ending) AVI.
Container ContainerForName(const std::filesystem::path& name);
// ".avi", ".mkv" or ".mp4".
const char* ExtensionOf(Container container);
// Whether the container stores frames of this compressor (kUncompressedCode:
// uncompressed frames) so that players read them: AVI every one, Matroska
// every compressed one, MP4 H.264, MPEG-4 and Motion JPEG.
bool CarriesVideo(Container container, FourCC compressor);
// How the container has the compressors set up: MP4 and Matroska keep the
// codec's headers in the stream's extra data and take odd sizes padded.
platform::codecs::EncoderSetup EncoderSetupFor(Container container);

struct MovieFileOptions {
  // AVI: largest size of one RIFF part before the next "AVIX" part (tests
  // lower it to cross many parts with small files).
  uint64_t riffPartLimit = 1000ull * 1000 * 1000;
  // How often, at most, what is on disk is made readable up to the newest
  // frame while recording (AVI headers and index, MP4 fragments, Matroska
  // clusters), so that a recording cut off keeps all but about that much.
  uint32_t refreshIntervalMs = 1000;
};

// What the video stream is made of.
struct VideoStreamSpec {
  platform::codecs::CompressOptions compressor;  // handler kUncompressedCode: frames as they are
  BitmapInfoHeader frameFormat;                  // the bottom-up frames written
  uint32_t framesPerSecond = 0;
};

// The frames of a movie, one per tick, in order. Used from one thread at a
// time (its owner's lock sees to it).
class MovieVideoStream {
 public:
  virtual ~MovieVideoStream() = default;
  // One bottom-up frame of the stream's format.
  virtual bool WriteFrame(const void* pixels, size_t bytes) = 0;
  // Whether WriteTopDownFrame works (a compressor that converts every pixel).
  virtual bool TakesTopDownFrames() const = 0;
  // One frame of 32-bit rows, top row first, fourth bytes undefined;
  // `changes` says which rows differ from an earlier frame.
  virtual bool WriteTopDownFrame(const void* pixels, size_t bytes, const ChangedRows& changes) = 0;
  // The frame before once more, as the next frame, in a form every reader
  // decodes and counts. `lastPixels`: the bottom-up frame last given to
  // WriteFrame, needed only where RepeatNeedsLastFrame() (null otherwise).
  virtual bool WriteRepeat(const void* lastPixels, size_t bytes) = 0;
  virtual bool RepeatNeedsLastFrame() const = 0;
  // Writes every frame a compressor still holds back; later writes fail.
  virtual bool Finish() = 0;
};

// Sound blocks in the stream's format, in order. Same thread rule as video.
class MovieSoundStream {
 public:
  virtual ~MovieSoundStream() = default;
  // `sampleFrames` sample frames in `bytes` bytes of the stream's format.
  virtual bool Write(const void* samples, size_t bytes, uint32_t sampleFrames) = 0;
};

// One movie file being written: a video stream and, with sound, a sound
// stream, in the container its name picks. Not safe for calls from two
// threads at once: its owner keeps it, streams included, behind one lock.
class MovieFile {
 public:
  virtual ~MovieFile() = default;

  // Opens `path` for a new movie in the container its name picks
  // (ContainerForName). An existing file is emptied only by Begin. nullptr
  // when it cannot be opened; *errorNumber (when given) then says why.
  static std::unique_ptr<MovieFile> Create(const std::filesystem::path& path,
                                           const MovieFileOptions& options = {},
                                           int* errorNumber = nullptr);

  virtual Container Kind() const = 0;
  // Streams are made before Begin, video first; each stays owned by the
  // file. nullptr when the container or the compressor refuses it.
  virtual MovieVideoStream* CreateVideoStream(const VideoStreamSpec& spec) = 0;
  // `format`: the blocks as they will be written (PCM, or G.711 where
  // CarriesG711()). A container that carries no PCM for players (MP4) takes
  // 8- or 16-bit PCM and compresses it itself (AAC).
  virtual MovieSoundStream* CreateSoundStream(const WaveFormatEx& format) = 0;
  // Whether G.711 blocks are stored as they are.
  virtual bool CarriesG711() const = 0;
  // Writes the headers once every stream is made: a file cut off before its
  // first frame is then an empty movie. false when they cannot be written.
  virtual bool Begin() = 0;
  // Finishes the file (indexes, lengths); also done by the destructor.
  virtual bool Close() = 0;
  // Gives the file up unfinished, for a start that failed: removes it when
  // Create made it; an existing file that Begin did not reach stays as it was.
  virtual void Discard() = 0;
  // errno of the last failed file operation; 0 when none failed.
  virtual int LastError() const = 0;
};

}  // namespace platform::movie
