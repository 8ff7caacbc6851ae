// What one tick costs the frame writer thread when the picture did not change
// (Repeat: WriteRepeatedFrame, in the form each codec stores it) against one
// whose new picture is written (NewPicture: WriteVideoFrame), and against the
// empty chunk repeats once were (EmptyChunk: one empty "00dc" chunk through
// the AVI writer, which ffmpeg-based readers skip), for a 1920x1080 32-bit
// movie at 30 frames a second, per codec. CPU time is the whole process's:
// the encoder's own threads and the page trimmer count. The "bytes" counter of
// a repeat is what each one adds to the file: its chunk, the chunk header and
// its index entries.
//
//   bench_repeat [--benchmark_filter=H264]

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "capture/movie_writer.h"
#include "platform/avi/avi_file.h"

namespace glimmerbox {
namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// A screen-like picture: flat areas, gradients and fine detail.
std::vector<uint8_t> ScreenPicture(int seed) {
  std::vector<uint8_t> dib(size_t{kWidth} * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &dib[(static_cast<size_t>(y) * kWidth + x) * 4];
      const bool text = (y / 16) % 3 == 1 && ((x * 7 + y * 3 + seed) % 11) < 4;
      p[0] = static_cast<uint8_t>(text ? 20 : 200 + (x >> 6));
      p[1] = static_cast<uint8_t>(text ? 20 : 210 - (y >> 5));
      p[2] = static_cast<uint8_t>(text ? 30 : 220);
      p[3] = 0xFF;
    }
  }
  return dib;
}

constexpr const char* kCodes[] = {"DIB ", "MJPG", "ULRG", "HFYU", "FFV1", "H264", "XVID", "ZMBV"};

std::filesystem::path BenchFile(const char* code, const char* what) {
  return std::filesystem::temp_directory_path() /
         ("glimmerbox-repeat-bench-" + std::string(what) + "-" + std::string(code, 4));
}

// The size of a closed movie of the first picture and `repeats` repeats.
uintmax_t MovieBytes(const char* code, int repeats, const std::vector<uint8_t>& picture) {
  PrintedNotices notices;
  NoCompressorChooser noChooser;
  MovieWriter writer(notices, noChooser);
  writer.SetCompressor(platform::FourCC::FromText(code));
  const auto path = BenchFile(code, "size");
  if (!writer.Open(path.string(), false, platform::DibHeader(kWidth, kHeight, 32), 30, 2, 16000,
                   SampleType::kPcm16)) {
    return 0;
  }
  const auto bytes = static_cast<uint32_t>(picture.size());
  writer.WriteVideoFrame(picture.data(), bytes);
  for (int i = 0; i < repeats; ++i) writer.WriteRepeatedFrame(picture.data(), bytes);
  writer.Close();
  const uintmax_t size = std::filesystem::file_size(path);
  std::filesystem::remove(path);
  return size;
}

void WriteTicks(benchmark::State& state, const char* code, bool repeat) {
  PrintedNotices notices;
  NoCompressorChooser noChooser;
  MovieWriter writer(notices, noChooser);
  writer.SetCompressor(platform::FourCC::FromText(code));
  const std::filesystem::path path = BenchFile(code, "ticks");
  const platform::BitmapInfoHeader header = platform::DibHeader(kWidth, kHeight, 32);
  if (!writer.Open(path.string(), false, header, 30, 2, 16000, SampleType::kPcm16)) {
    state.SkipWithError("the movie did not open");
    return;
  }
  const std::vector<uint8_t> pictures[2] = {ScreenPicture(0), ScreenPicture(1)};
  const auto bytes = static_cast<uint32_t>(pictures[0].size());
  writer.WriteVideoFrame(pictures[0].data(), bytes);
  int64_t n = 0;
  for (auto _ : state) {
    if (repeat) {
      writer.WriteRepeatedFrame(pictures[0].data(), bytes);
    } else {
      writer.WriteVideoFrame(pictures[++n & 1].data(), bytes);
    }
  }
  writer.Close();
  std::filesystem::remove(path);
  if (repeat) {
    constexpr int kRepeats = 90;
    const double added = static_cast<double>(MovieBytes(code, kRepeats, pictures[0])) -
                         static_cast<double>(MovieBytes(code, 0, pictures[0]));
    state.counters["bytes"] = added / kRepeats;
  }
}

// The old repeat: an empty chunk appended to a compressed video stream.
class EmptyChunkMovie {
 public:
  EmptyChunkMovie() : path(BenchFile("ZMBV", "empty")) {
    file = platform::avi::AviFile::Create(path);
    platform::avi::StreamInfo info;
    info.fccType = platform::avi::kStreamTypeVideo;
    info.fccHandler = platform::FourCC("ZMBV");
    info.dwRate = 30;
    stream = file ? file->CreateStream(info, platform::avi::ChunkKind::kCompressedVideo) : nullptr;
    const platform::BitmapInfoHeader header = platform::DibHeader(kWidth, kHeight, 24);
    ok_ = stream && stream->SetFormat(&header, sizeof header) && file->Begin() &&
          stream->Write(&kSomething, 1, 1, true);
  }
  bool ok() const { return ok_; }
  void Repeat() { stream->Write(&kSomething, 0, 1, false); }
  // Closes the movie and gives its size.
  uintmax_t Close() {
    file->Close();
    const uintmax_t size = std::filesystem::file_size(path);
    std::filesystem::remove(path);
    return size;
  }

 private:
  static constexpr uint8_t kSomething = 0;
  std::filesystem::path path;
  std::unique_ptr<platform::avi::AviFile> file;
  platform::avi::AviStream* stream = nullptr;
  bool ok_ = false;
};

void WriteEmptyChunks(benchmark::State& state) {
  EmptyChunkMovie movie;
  if (!movie.ok()) {
    state.SkipWithError("the movie did not open");
    return;
  }
  int64_t written = 0;
  for (auto _ : state) {
    movie.Repeat();
    ++written;
  }
  const double withRepeats = static_cast<double>(movie.Close());
  EmptyChunkMovie bare;
  const double without = bare.ok() ? static_cast<double>(bare.Close()) : withRepeats;
  state.counters["bytes"] = (withRepeats - without) / static_cast<double>(written);
}

void Register() {
  benchmark::RegisterBenchmark("EmptyChunk/AVI", WriteEmptyChunks)
      ->Iterations(90)
      ->MeasureProcessCPUTime()
      ->UseRealTime()
      ->Unit(benchmark::kMicrosecond);
  for (const char* code : kCodes) {
    for (const bool repeat : {true, false}) {
      const std::string name =
          std::string(repeat ? "Repeat/" : "NewPicture/") + (code[3] == ' ' ? "DIB" : code);
      benchmark::RegisterBenchmark(name.c_str(), WriteTicks, code, repeat)
          ->Iterations(90)
          ->MeasureProcessCPUTime()
          ->UseRealTime()
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

}  // namespace
}  // namespace glimmerbox

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  glimmerbox::Register();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
