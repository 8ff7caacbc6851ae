// The arrival handler's cost per 40 ms block at 48000 Hz stereo, for each
// sample type, as a fraction of the block period.
//
// Two measurements side by side in one run:
//  - the whole handler as the recorder runs it, fed by ALSA's "null" capture
//    PCM, which delivers blocks as fast as they are taken (silence), so the
//    time per block is the handler plus a trivial read;
//  - its two working steps on a recorded-like tone block (-9 dB sine): the
//    movie's sound block write and the level meters' scan and pictures.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "capture/movie_writer.h"
#include "platform/formats/fourcc.h"
#include "sound/level_meter.h"
#include "sound/wave_recorder.h"

namespace {

using Clock = std::chrono::steady_clock;
using glimmerbox::MeterCanvas;
using glimmerbox::MovieWriter;
using glimmerbox::SampleType;

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr double kBlockSeconds = 0.04;
const char* const kTypeNames[] = {"8bit PCM", "16bit PCM", "G.711 u-Law", "G.711 A-Law"};

struct Movie {
  platform::BitmapInfoHeader frame = platform::DibHeader(32, 16, 32);
  glimmerbox::PrintedNotices notices;
  glimmerbox::NoCompressorChooser noChooser;
  MovieWriter writer{notices, noChooser};
  std::filesystem::path path;

  Movie(const std::filesystem::path& file, SampleType sampleType) : path(file) {
    writer.SetCompressor(platform::kUncompressedCode);
    opened = writer.Open(path.string(), true, frame, 10, kChannels, kRate, sampleType);
  }
  ~Movie() {
    writer.Close();
    std::filesystem::remove(path);
  }
  bool opened = false;
};

// Seconds per block of the whole handler, driven by the null PCM.
double HandlerThroughNullDevice(SampleType sampleType, const std::filesystem::path& file,
                                int blocks) {
  Movie movie(file, sampleType);
  if (!movie.opened) return -1;
  MeterCanvas left, right;
  left.SetClientSize(12, 120);
  right.SetClientSize(12, 120);
  glimmerbox::WaveRecorder recorder(movie.writer, "null");
  recorder.AttachMeterWindows(&left, &right);
  if (!recorder.Open(kChannels, kRate, sampleType)) return -1;
  const uint64_t first = left.Serial();
  recorder.Start();
  const auto begin = Clock::now();
  while (left.Serial() - first < static_cast<uint64_t>(blocks)) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const auto end = Clock::now();
  const uint64_t done = left.Serial() - first;
  recorder.Stop();
  recorder.Close();
  return std::chrono::duration<double>(end - begin).count() / static_cast<double>(done);
}

std::vector<uint8_t> ToneBlock(SampleType sampleType) {
  const int frames = static_cast<int>(kRate * kBlockSeconds);
  std::vector<uint8_t> block;
  for (int i = 0; i < frames; ++i) {
    const double v = 0.354 * std::sqrt(2.0) * std::sin(2 * M_PI * 1000.0 * i / kRate);
    for (int ch = 0; ch < kChannels; ++ch) {
      if (sampleType == SampleType::kPcm8) {
        block.push_back(static_cast<uint8_t>(128 + std::lround(v * 127)));
      } else {
        const auto s = static_cast<int16_t>(std::lround(v * 32767));
        block.push_back(static_cast<uint8_t>(s & 0xFF));
        block.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
      }
    }
  }
  return block;
}

template <typename Step>
double SecondsPerCall(int calls, Step step) {
  const auto begin = Clock::now();
  for (int i = 0; i < calls; ++i) step();
  return std::chrono::duration<double>(Clock::now() - begin).count() / calls;
}

}  // namespace

int main(int argc, char** argv) {
  const int blocks = argc > 1 ? std::atoi(argv[1]) : 3000;
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  std::printf("arrival handler, 48000 Hz stereo, %d blocks each; fraction of the 40 ms period\n",
              blocks);
  std::printf("%-12s %16s %10s | %14s %14s %10s\n", "sample type", "handler us/blk", "fraction",
              "write us/blk", "meters us/blk", "fraction");
  for (int type = 0; type < 4; ++type) {
    const std::filesystem::path file =
        dir / ("glimmerbox-arrival-" + std::to_string(type) + ".avi");
    const auto sampleType = static_cast<SampleType>(type);
    const double handler = HandlerThroughNullDevice(sampleType, file, blocks);

    const std::vector<uint8_t> tone = ToneBlock(sampleType);
    const auto bytes = static_cast<uint32_t>(tone.size());
    double write = -1;
    {
      Movie movie(file, sampleType);
      if (movie.opened) {
        write = SecondsPerCall(blocks, [&] { movie.writer.WriteSoundBlock(tone.data(), bytes); });
      }
    }
    MeterCanvas left, right;
    left.SetClientSize(12, 120);
    right.SetClientSize(12, 120);
    glimmerbox::LevelMeterSet meters;
    meters.AttachWindows(&left, &right);
    meters.Reset(kChannels, type == 0 ? 8 : 16);
    const double scan = SecondsPerCall(blocks, [&] { meters.FeedBlock(tone.data(), bytes); });

    std::printf("%-12s %16.1f %10.5f | %14.1f %14.1f %10.5f\n", kTypeNames[type], handler * 1e6,
                handler / kBlockSeconds, write * 1e6, scan * 1e6, (write + scan) / kBlockSeconds);
  }
  return 0;
}
