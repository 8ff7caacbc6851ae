// The same recording written into AVI, MKV and MP4: CPU per frame side by
// side, and the ratios MKV/AVI and MP4/AVI. A 1920x1080 32-bit movie at 30
// frames a second, a new picture every third tick and repeats between (as a
// screen where something changes now and then), with and without 48 kHz
// stereo sound (16-bit PCM in AVI and MKV, AAC made from it in MP4). The
// containers take turns, three rounds; each figure is the median of its
// rounds. CPU time is the whole process's, from Open to Close.
//
//   bench_containers [frames]

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/movie_writer.h"

namespace glimmerbox {
namespace {

constexpr int kWidth = 1920, kHeight = 1080, kRate = 30, kSoundRate = 48000;

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A screen-like picture: flat areas, gradients and lines of "text".
std::vector<uint8_t> ScreenPicture(int seed) {
  std::vector<uint8_t> dib(size_t{kWidth} * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &dib[(static_cast<size_t>(y) * kWidth + x) * 4];
      const bool text = (y / 16) % 3 == 1 && ((x * 7 + y * 3 + seed * 13) % 11) < 4;
      p[0] = static_cast<uint8_t>(text ? 20 : 200 + (x >> 6));
      p[1] = static_cast<uint8_t>(text ? 20 : 210 - (y >> 5));
      p[2] = static_cast<uint8_t>(text ? 30 : 220);
      p[3] = 0xFF;
    }
  }
  return dib;
}

// CPU seconds per frame of one recording, or a negative number when it failed.
double Record(const std::string& extension, const char* code, bool sound, int frames,
              const std::vector<std::vector<uint8_t>>& pictures) {
  PrintedNotices notices;
  NoCompressorChooser noChooser;
  MovieWriter writer(notices, noChooser);
  writer.SetCompressor(platform::FourCC::FromText(code));
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("glimmerbox-container-bench" + extension);
  std::vector<int16_t> block(static_cast<size_t>(kSoundRate / kRate) * 2);
  for (size_t i = 0; i < block.size() / 2; ++i) {
    block[2 * i] = block[2 * i + 1] =
        static_cast<int16_t>(5000 * std::sin(2 * M_PI * 440 * double(i) / kSoundRate));
  }
  const double start = ProcessCpuSeconds();
  if (!writer.Open(path.string(), sound, platform::DibHeader(kWidth, kHeight, 32), kRate, 2,
                   kSoundRate, SampleType::kPcm16)) {
    return -1;
  }
  const auto bytes = static_cast<uint32_t>(pictures[0].size());
  int shown = 0;
  for (int tick = 0; tick < frames; ++tick) {
    if (tick % 3 == 0) {
      shown = (tick / 3) % static_cast<int>(pictures.size());
      writer.WriteVideoFrame(pictures[shown].data(), bytes);
    } else {
      writer.WriteRepeatedFrame(pictures[shown].data(), bytes);
    }
    if (sound) writer.WriteSoundBlock(block.data(), static_cast<uint32_t>(block.size() * 2));
  }
  writer.Close();
  const double spent = ProcessCpuSeconds() - start;
  std::filesystem::remove(path);
  return spent / frames;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace
}  // namespace glimmerbox

int main(int argc, char** argv) {
  using namespace glimmerbox;
  const int frames = argc > 1 ? std::max(3, std::atoi(argv[1])) : 90;
  std::vector<std::vector<uint8_t>> pictures;
  for (int i = 0; i < 4; ++i) pictures.push_back(ScreenPicture(i));
  const char* extensions[] = {".avi", ".mkv", ".mp4"};
  std::printf(
      "%d frames of 1920x1080 at 30 fps, a new picture every third tick; ms of CPU per frame\n",
      frames);
  std::printf("%-18s %9s %9s %9s %9s %9s\n", "case", "AVI", "MKV", "MP4", "MKV/AVI", "MP4/AVI");
  for (const char* code : {"H264", "MJPG", "XVID"}) {
    for (const bool sound : {false, true}) {
      std::vector<double> times[3];
      for (int round = 0; round < 3; ++round) {
        for (int c = 0; c < 3; ++c) {
          times[c].push_back(Record(extensions[c], code, sound, frames, pictures));
        }
      }
      const double avi = Median(times[0]), mkv = Median(times[1]), mp4 = Median(times[2]);
      const std::string name = std::string(code) + (sound ? " + sound" : "");
      std::printf("%-18s %9.3f %9.3f %9.3f %9.2f %9.2f\n", name.c_str(), avi * 1e3, mkv * 1e3,
                  mp4 * 1e3, mkv / avi, mp4 / avi);
    }
  }
  return 0;
}
