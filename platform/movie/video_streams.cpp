#include "platform/movie/video_streams.h"

#include <sys/uio.h>

#include <vector>

#include "platform/codecs/compressing_stream.h"
#include "platform/screen/pixel_rows.h"

namespace platform::movie {
namespace {

class CompressedVideo final : public MovieVideoStream {
 public:
  explicit CompressedVideo(std::unique_ptr<codecs::CompressedStream> stream_)
      : stream(std::move(stream_)) {}
  bool WriteFrame(const void* pixels, size_t bytes) override {
    return stream->Write(pixels, bytes, 1, true);
  }
  bool TakesTopDownFrames() const override { return stream->TakesTopDownFrames(); }
  bool WriteTopDownFrame(const void* pixels, size_t bytes, const ChangedRows& changes) override {
    return stream->WriteTopDown(pixels, bytes, changes);
  }
  bool WriteRepeat(const void*, size_t) override { return stream->WriteRepeat(); }
  bool RepeatNeedsLastFrame() const override { return false; }
  bool Finish() override { return stream->Finish(); }

 private:
  std::unique_ptr<codecs::CompressedStream> stream;
};

// 32-bit pixels as the movie stores them: the unused byte 0xFF, as a grab
// converted to bottom-up rows has it. Copies whole pixels; a row piece and
// every slice of one start on a pixel. The copy is the file's own (into the
// buffer of a direct write, or one the kernel copies from), read next by the
// disk (or, through the cache, by the kernel): it goes around the processor's caches.
void CopyOpaquePixels(uint8_t* to, const uint8_t* from, size_t bytes) {
  screen::ConvertRowForDisk(screen::SourceLayout::kBgrx32, from, to, static_cast<int>(bytes / 4));
}

// Frames stored as they come. 32-bit frames may also come top-down, straight
// from the screen's shared segment: their rows go to the file bottom-up from
// where they lie, the fourth bytes set on the way, so that the file's own copy
// (into its buffer, or the kernel's) is the only one they get.
class UncompressedVideo final : public MovieVideoStream {
 public:
  UncompressedVideo(avi::AviStream* packets_, const BitmapInfoHeader& format) : packets(packets_) {
    if (format.biBitCount == 32 && format.biCompression == kBiRgb && format.biWidth > 0 &&
        format.biHeight > 0) {
      rowBytes = DibStride(format.biWidth, 32);
      rows = format.biHeight;
    }
  }
  bool WriteFrame(const void* pixels, size_t bytes) override {
    lastTopDown = false;
    return !finished && packets->Write(pixels, bytes, 1, true);
  }
  bool TakesTopDownFrames() const override { return rows > 0; }
  bool WriteTopDownFrame(const void* pixels, size_t bytes, const ChangedRows&) override {
    if (finished || rows == 0 || bytes != static_cast<size_t>(rowBytes) * rows) return false;
    lastTopDown = true;
    return WriteTopDownRows(pixels);
  }
  bool WriteRepeat(const void* lastPixels, size_t bytes) override {
    if (lastPixels == nullptr || finished) return false;
    return lastTopDown ? WriteTopDownRows(lastPixels) : packets->Write(lastPixels, bytes, 1, true);
  }
  bool RepeatNeedsLastFrame() const override { return true; }
  bool Finish() override {
    finished = true;
    return true;
  }

 private:
  bool WriteTopDownRows(const void* pixels) {
    pieces.resize(static_cast<size_t>(rows));
    auto* top = static_cast<uint8_t*>(const_cast<void*>(pixels));
    for (int row = 0; row < rows; ++row) {
      pieces[static_cast<size_t>(row)] = {top + static_cast<size_t>(rows - 1 - row) * rowBytes,
                                          rowBytes};
    }
    return packets->WritePieces(pieces.data(), rows, &CopyOpaquePixels, 1, true);
  }

  avi::AviStream* packets;
  uint32_t rowBytes = 0;  // of top-down frames; 0: none taken
  int rows = 0;
  bool lastTopDown = false;   // the frame a repeat stores again
  std::vector<iovec> pieces;  // reused from frame to frame
  bool finished = false;
};

}  // namespace

std::unique_ptr<MovieVideoStream> MakeCompressedVideo(avi::AviStream* packets,
                                                      const VideoStreamSpec& spec,
                                                      const codecs::EncoderSetup& setup) {
  std::unique_ptr<codecs::CompressedStream> stream =
      codecs::MakeCompressedStream(packets, spec.compressor, spec.framesPerSecond, setup);
  if (!stream || !stream->SetFormat(&spec.frameFormat, sizeof spec.frameFormat)) return nullptr;
  return std::make_unique<CompressedVideo>(std::move(stream));
}

std::unique_ptr<MovieVideoStream> MakeUncompressedVideo(avi::AviStream* packets,
                                                        const VideoStreamSpec& spec) {
  if (!packets->SetFormat(&spec.frameFormat, sizeof spec.frameFormat)) return nullptr;
  return std::make_unique<UncompressedVideo>(packets, spec.frameFormat);
}

}  // namespace platform::movie
