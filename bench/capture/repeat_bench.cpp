// What one tick costs the frame writer thread when the picture did not change
// (WriteRepeatedFrame) against one whose new picture is written
// (WriteVideoFrame), for a 1920x1080 32-bit movie at 30 frames a second, per
// kind of movie. CPU time is the whole process's: the encoder's own threads
// and the page trimmer count. x264 holds its first frames back, so its
// repeats here only wait in line (they are written at the close); ZMBV, which
// holds nothing back, shows what writing an empty chunk costs.
//
//   bench_repeat [--benchmark_filter=H264]

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/movie_writer.h"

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

void WriteTicks(benchmark::State& state, const char* code, bool repeat) {
  PrintedNotices notices;
  NoCompressorChooser noChooser;
  MovieWriter writer(notices, noChooser);
  writer.SetCompressor(platform::FourCC::FromText(code));
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("glimmerbox-repeat-bench-" + std::string(code));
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
}

void Register() {
  for (const char* code : {"DIB ", "MJPG", "H264", "ZMBV"}) {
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
