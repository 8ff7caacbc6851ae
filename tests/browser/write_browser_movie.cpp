// Writes the movie the browser test plays: H.264 with AAC sound in MP4, as a
// recording makes it (changing and unchanged ticks), through the movie writer.
//   write_browser_movie FILE SECONDS
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture/movie_writer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: write_browser_movie FILE SECONDS\n");
    return 2;
  }
  const std::string path = argv[1];
  const int seconds = std::atoi(argv[2]);
  constexpr int kWidth = 320, kHeight = 240, kRate = 10, kSoundRate = 48000;
  glimmerbox::PrintedNotices notices;
  glimmerbox::NoCompressorChooser noChooser;
  glimmerbox::MovieWriter writer(notices, noChooser);
  writer.SetCompressor(platform::FourCC("H264"));
  if (!writer.Open(path, true, platform::DibHeader(kWidth, kHeight, 32), kRate, 2, kSoundRate,
                   glimmerbox::SampleType::kPcm16)) {
    return 1;
  }
  std::vector<uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 4);
  std::vector<int16_t> block(static_cast<size_t>(kSoundRate / kRate) * 2);
  for (int tick = 0; tick < seconds * kRate; ++tick) {
    // A new picture every 0.7 s, the same one on the ticks between.
    if (tick % 7 == 0) {
      for (size_t i = 0; i < picture.size(); i += 4) {
        const size_t x = (i / 4) % kWidth, y = (i / 4) / kWidth;
        picture[i] = static_cast<uint8_t>(x + tick * 11);
        picture[i + 1] = static_cast<uint8_t>(y + tick * 7);
        picture[i + 2] = static_cast<uint8_t>(tick * 29);
        picture[i + 3] = 0xFF;
      }
      if (!writer.WriteVideoFrame(picture.data(), static_cast<uint32_t>(picture.size()))) return 1;
    } else if (!writer.WriteRepeatedFrame(picture.data(), static_cast<uint32_t>(picture.size()))) {
      return 1;
    }
    for (size_t i = 0; i < block.size() / 2; ++i) {
      const double t = double(tick) / kRate + double(i) / kSoundRate;
      block[2 * i] = block[2 * i + 1] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 440 * t));
    }
    if (!writer.WriteSoundBlock(block.data(), static_cast<uint32_t>(block.size() * 2))) return 1;
  }
  return writer.Close() ? 0 : 1;
}
