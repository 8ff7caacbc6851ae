// Grabbing a 1920x1080 frame (X server read + conversion to bottom-up frame
// rows) against one memcpy of a frame of the same size, side by side in one run.
// Starts private Xvfb servers at depth 24 and 16; falls back to $DISPLAY for
// depth 24 when Xvfb cannot be started.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/screen/pixel_rows.h"
#include "platform/screen/screen_reader.h"
#include "report/run_times.h"
#include "support/xvfb_server.h"

namespace {

using platform::screen::ScreenReader;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Filled by main before the benchmarks run. A depth without an entry makes BM_Grab skip with an
// error.
std::map<int, std::string> displays;  // depth -> display name

void BM_Memcpy(benchmark::State& state) {
  // The argument is bits per pixel: 32 gives 8294400 bytes, 16 gives 4147200.
  const size_t bytes = static_cast<size_t>(kWidth) * kHeight * state.range(0) / 8;
  // Filling both buffers here touches their pages before timing starts, so the loop measures
  // copying and not first-time page faults.
  std::vector<uint8_t> src(bytes, 0x42), dst(bytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    // These two calls make the compiler assume that the result is read; otherwise it could drop
    // the copy.
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// Conversion alone, from a top-down image in memory to bottom-up frame rows.
void BM_ConvertOnly(benchmark::State& state) {
  const bool deep = state.range(0) == 32;
  const auto layout =
      deep ? platform::screen::SourceLayout::kBgrx32 : platform::screen::SourceLayout::kRgb565;
  const size_t stride = static_cast<size_t>(kWidth) * state.range(0) / 8;
  std::vector<uint8_t> src(stride * kHeight, 0x5A), dst(stride * kHeight);
  for (auto _ : state) {
    for (int row = 0; row < kHeight; ++row) {
      // The flip lies in the choice of the source row: frame row 0 takes image row 1079, and frame
      // row 1079 takes image row 0.
      platform::screen::ConvertRow(layout, src.data() + (kHeight - 1 - row) * stride,
                                   dst.data() + row * stride, kWidth);
    }
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}

// range(0): X depth; range(1): 1 = shared memory, 0 = plain GetImage.
void BM_Grab(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  const auto it = displays.find(depth);
  if (it == displays.end()) {
    state.SkipWithError("no X server of this depth");
    return;
  }
  ScreenReader reader;
  const auto transfer = state.range(1) ? ScreenReader::Transfer::kSharedMemoryWhenPossible
                                       : ScreenReader::Transfer::kPlainRequestsOnly;
  // A frame depth of 0 is treated like a failed open, since no stride can be derived from it.
  if (!reader.Open(it->second.c_str(), transfer) || reader.FrameBitsPerPixel() == 0) {
    state.SkipWithError("cannot read the screen");
    return;
  }
  // The stride follows the reader's frame format, not the X depth. The buffer is allocated once,
  // outside the timed loop.
  const size_t stride = ScreenReader::MinimumStride(kWidth, reader.FrameBitsPerPixel());
  std::vector<uint8_t> frame(stride * kHeight);
  for (auto _ : state) {
    if (!reader.Grab(0, 0, kWidth, kHeight, frame.data(), stride)) {
      state.SkipWithError("grab failed");
      return;
    }
    benchmark::DoNotOptimize(frame.data());
  }
  // Without this check, times taken by plain requests would appear under the shared memory name.
  // The error also makes RunTimeReporter ignore the run, so its ratio is not printed.
  if (state.range(1) && !reader.UsesSharedMemory()) state.SkipWithError("shared memory not used");
}

// Wall time is used because the X server does part of a grab in its own process, which this
// process's CPU time does not include. The copy and the conversion use it too, so that the ratios
// compare the same kind of time.
BENCHMARK(BM_Memcpy)->Arg(32)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertOnly)->Arg(32)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grab)->Args({24, 1})->Args({24, 0})->Args({16, 1})->Args({16, 0})->UseRealTime()->Unit(
    benchmark::kMillisecond);

// The ratios of the run's times, each wall time against the plain copy.
void PrintRatios(const bench::RunTimeReporter& times) {
  // A pair with a missing time, through an error or a benchmark filter, prints nothing. Times of 3
  // ms and 2 ms print as 1.50x.
  const auto print = [&](const char* label, const std::string& a, const std::string& b) {
    const auto ta = times.Find(a), tb = times.Find(b);
    if (!ta || !tb) return;
    std::printf("%-44s %6.2fx\n", label, ta->wall / tb->wall);
  };
  std::printf("\nratios (same run):\n");
  // The names must match the reporter's "function/args" keys exactly, or the line silently
  // disappears. Each grab or conversion is set against the copy with the same number of bits per
  // pixel.
  print("grab+convert depth 24 SHM / memcpy 32bpp", "BM_Grab/24/1", "BM_Memcpy/32");
  print("grab+convert depth 24 plain / memcpy 32bpp", "BM_Grab/24/0", "BM_Memcpy/32");
  print("grab+convert depth 16 SHM / memcpy 16bpp", "BM_Grab/16/1", "BM_Memcpy/16");
  print("grab+convert depth 16 plain / memcpy 16bpp", "BM_Grab/16/0", "BM_Memcpy/16");
  print("convert only 32 / memcpy 32bpp", "BM_ConvertOnly/32", "BM_Memcpy/32");
  print("convert only 565->555 / memcpy 16bpp", "BM_ConvertOnly/16", "BM_Memcpy/16");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Holds the servers until main returns, so they are still there while the benchmarks connect to
  // them. One that did not start is destroyed at the end of its pass.
  std::vector<std::unique_ptr<testsupport::XvfbServer>> servers;
  for (int depth : {24, 16}) {
    auto server = std::make_unique<testsupport::XvfbServer>(kWidth, kHeight, depth);
    if (server->ok()) {
      displays[depth] = server->display();
      servers.push_back(std::move(server));
    }
  }
  if (!displays.count(24) && std::getenv("DISPLAY") != nullptr)
    displays[24] = std::getenv("DISPLAY");

  bench::RunTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
