// Turning a 1920x1080 B,G,R,X frame into the 4:2:0 picture H.264 and MJPEG
// take: our converter against libswscale (what the ffmpeg command line uses for
// the same step) and against one memcpy of the frame, side by side in one run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "platform/codecs/dib_conversion.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight * 4;

// Noise, so that nothing in the picture is cheaper than real content.
std::vector<uint8_t> NoiseFrame() {
  std::vector<uint8_t> frame(kFrameBytes);
  std::mt19937 random(1);
  for (uint8_t& byte : frame) byte = static_cast<uint8_t>(random());
  return frame;
}

void BM_Memcpy(benchmark::State& state) {
  const std::vector<uint8_t> src = NoiseFrame();
  std::vector<uint8_t> dst(kFrameBytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kFrameBytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}

struct Planes {
  std::vector<uint8_t> y = std::vector<uint8_t>(kWidth * kHeight);
  std::vector<uint8_t> u = std::vector<uint8_t>(kWidth * kHeight / 4);
  std::vector<uint8_t> v = std::vector<uint8_t>(kWidth * kHeight / 4);
};

// A bottom-up frame, as the grabber delivers it.
void BM_Ours(benchmark::State& state) {
  const std::vector<uint8_t> src = NoiseFrame();
  Planes out;
  const ptrdiff_t stride = kWidth * 4;
  const uint8_t* top = src.data() + (kHeight - 1) * stride;
  for (auto _ : state) {
    platform::codecs::BgrToYuv420(
        top, -stride, 4, kWidth, kHeight, false,
        {out.y.data(), out.u.data(), out.v.data(), kWidth, kWidth / 2, kWidth / 2});
    benchmark::DoNotOptimize(out.y.data());
    benchmark::ClobberMemory();
  }
}

// libswscale with the flags ffmpeg's command line uses by default (bicubic).
void BM_Swscale(benchmark::State& state) {
  const std::vector<uint8_t> src = NoiseFrame();
  Planes out;
  SwsContext* scaler = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGR0, kWidth, kHeight,
                                      AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (scaler == nullptr) {
    state.SkipWithError("no scaler");
    return;
  }
  const int stride = kWidth * 4;
  const uint8_t* rows[4] = {src.data() + (kHeight - 1) * stride, nullptr, nullptr, nullptr};
  const int strides[4] = {-stride, 0, 0, 0};
  uint8_t* planes[4] = {out.y.data(), out.u.data(), out.v.data(), nullptr};
  const int planeStrides[4] = {kWidth, kWidth / 2, kWidth / 2, 0};
  for (auto _ : state) {
    sws_scale(scaler, rows, strides, 0, kHeight, planes, planeStrides);
    benchmark::DoNotOptimize(out.y.data());
    benchmark::ClobberMemory();
  }
  sws_freeContext(scaler);
}

BENCHMARK(BM_Memcpy)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Swscale)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
