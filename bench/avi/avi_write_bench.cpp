// Writing uncompressed 1080p frames through the AVI writer against plain
// write() of the same bytes to a file in the same folder. Run both side by
// side, e.g.:
//   bench_avi --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// and compare the medians: the writer should cost at most a few percent more.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/avi/avi_file.h"
#include "platform/formats/bitmap_info.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kBits = 32;
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 4;  // 8 294 400
constexpr int kFramesPerRun = 100;                            // about 830 MB a run

std::filesystem::path BenchFolder() {
  const char* dir = std::getenv("GLIMMERBOX_BENCH_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
}

// Each run starts with no dirty pages left by the one before, so that the
// kernel's write-back of an earlier run does not land in a later one.
void SettleDisk() { sync(); }

std::vector<uint8_t> Frame() {
  std::vector<uint8_t> frame(kFrameBytes);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 31 + (i >> 12));
  return frame;
}

void BM_PlainWrite(benchmark::State& state) {
  const auto path = BenchFolder() / "glimmerbox-bench-plain.raw";
  const auto frame = Frame();
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    state.SkipWithError("cannot create the file");
    return;
  }
  SettleDisk();
  for (auto _ : state) {
    if (write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) {
      state.SkipWithError("write failed");
      break;
    }
  }
  close(fd);
  std::filesystem::remove(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}

struct Movie {
  std::unique_ptr<platform::avi::AviFile> file;
  platform::avi::AviStream* video = nullptr;
};

Movie OpenMovie(const std::filesystem::path& path) {
  Movie movie;
  movie.file = platform::avi::AviFile::Create(path);
  if (!movie.file) return movie;
  platform::avi::StreamInfo info;
  info.fccType = platform::avi::kStreamTypeVideo;
  info.fccHandler = platform::kUncompressedCode;
  info.dwRate = 30;
  info.rcRight = kWidth;
  info.rcBottom = kHeight;
  info.szName = "Video #1";
  auto* video = movie.file->CreateStream(info, platform::avi::ChunkKind::kUncompressedVideo);
  const platform::BitmapInfoHeader format = platform::DibHeader(kWidth, kHeight, kBits);
  if (video && video->SetFormat(&format, sizeof format)) movie.video = video;
  return movie;
}

void BM_AviWrite(benchmark::State& state) {
  const auto path = BenchFolder() / "glimmerbox-bench.avi";
  const auto frame = Frame();
  auto [file, video] = OpenMovie(path);
  if (!video) {
    state.SkipWithError("cannot create the movie");
    return;
  }
  SettleDisk();
  for (auto _ : state) {
    if (!video->Write(frame.data(), frame.size(), 1, true)) {
      state.SkipWithError("write failed");
      break;
    }
  }
  file->Close();
  std::filesystem::remove(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}

// Both ways in one run, frame by frame in turn, so that load from elsewhere
// falls on both alike. Reports the median of the per-frame time ratios.
void BM_SideBySide(benchmark::State& state) {
  const auto plainPath = BenchFolder() / "glimmerbox-bench-pair.raw";
  const auto aviPath = BenchFolder() / "glimmerbox-bench-pair.avi";
  const auto frame = Frame();
  auto [file, video] = OpenMovie(aviPath);
  int fd = open(plainPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (!video || fd < 0) {
    state.SkipWithError("cannot create the files");
    return;
  }
  using Clock = std::chrono::steady_clock;
  std::vector<double> ratios;
  double plainTotal = 0, aviTotal = 0;
  SettleDisk();
  bool plainFirst = true;
  for (auto _ : state) {
    // Alternate which goes first, so neither gains from the other's caching.
    Clock::duration plainTime{}, aviTime{};
    bool ok = true;
    for (int turn = 0; turn < 2; ++turn) {
      auto t0 = Clock::now();
      if ((turn == 0) == plainFirst) {
        ok = write(fd, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size()) && ok;
        plainTime = Clock::now() - t0;
      } else {
        ok = video->Write(frame.data(), frame.size(), 1, true) && ok;
        aviTime = Clock::now() - t0;
      }
    }
    plainFirst = !plainFirst;
    if (!ok) {
      state.SkipWithError("write failed");
      break;
    }
    const double plain = std::chrono::duration<double>(plainTime).count();
    const double avi = std::chrono::duration<double>(aviTime).count();
    plainTotal += plain;
    aviTotal += avi;
    ratios.push_back(avi / plain);
  }
  close(fd);
  file->Close();
  std::filesystem::remove(plainPath);
  std::filesystem::remove(aviPath);
  if (ratios.empty()) return;
  std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
  state.counters["median_ratio_avi_to_plain"] = ratios[ratios.size() / 2];
  state.counters["total_ratio_avi_to_plain"] = aviTotal / plainTotal;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes * 2));
}

BENCHMARK(BM_PlainWrite)->Iterations(kFramesPerRun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AviWrite)->Iterations(kFramesPerRun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SideBySide)->Iterations(kFramesPerRun)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
