// Writes a short demo movie with sound and two stills through the recording
// engine's file writers, so that what they produce can be looked at before the
// main window exists.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "capture/frame_image.h"
#include "capture/movie_writer.h"
#include "still/bmp_writer.h"
#include "still/jpeg_writer.h"

namespace {

constexpr int kWidth = 640, kHeight = 360, kFps = 20, kSeconds = 4, kRate = 16000;

// A moving colour gradient with a bright bar sweeping across, bottom-up 32-bit rows.
void PaintFrame(glimmerbox::FrameImage& frame, int index) {
  const platform::BitmapInfoHeader& h = frame.info.bmiHeader =
      platform::DibHeader(kWidth, kHeight, 32);
  if (frame.pixels == nullptr) {
    frame.pixels = static_cast<uint8_t*>(std::malloc(h.biSizeImage));
    frame.capacity = h.biSizeImage;
  }
  const int bar = (index * 8) % kWidth;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = frame.pixels + static_cast<size_t>(y) * kWidth * 4;
    for (int x = 0; x < kWidth; ++x) {
      const bool onBar = x >= bar && x < bar + 24;
      row[4 * x + 0] = onBar ? 255 : static_cast<uint8_t>(x * 255 / kWidth);
      row[4 * x + 1] = onBar ? 255 : static_cast<uint8_t>(y * 255 / kHeight);
      row[4 * x + 2] = onBar ? 255 : static_cast<uint8_t>(index * 6);
      row[4 * x + 3] = 0xFF;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path folder =
      argc > 1 ? std::filesystem::path(argv[1])
               : std::filesystem::path(std::getenv("HOME") ? std::getenv("HOME") : ".") /
                     "Glimmerbox-demo";
  std::error_code error;
  std::filesystem::create_directories(folder, error);

  // Without a window, the writer's complaints go to stderr.
  glimmerbox::PrintedNotices notices;
  glimmerbox::NoCompressorChooser noChooser;
  glimmerbox::MovieWriter writer(notices, noChooser);
  writer.SetCompressor(platform::FourCC("ZMBV"));
  glimmerbox::FrameImage frame;
  PaintFrame(frame, 0);
  const std::string movie = (folder / "demo.avi").string();
  if (!writer.Open(movie, true, frame.header(), kFps, 2, kRate, glimmerbox::SampleType::kPcm16)) {
    return 1;
  }

  // 40 ms sound blocks of a 440 Hz tone, interleaved with the frames as they would arrive.
  const int blockFrames = kRate / 25;
  std::vector<int16_t> block(static_cast<size_t>(blockFrames) * 2);
  int64_t sample = 0;
  for (int i = 0; i < kFps * kSeconds; ++i) {
    PaintFrame(frame, i);
    writer.WriteVideoFrame(frame.pixels, frame.header().biSizeImage);
    while (sample * kFps < static_cast<int64_t>(i + 1) * kRate) {
      for (int k = 0; k < blockFrames; ++k, ++sample) {
        const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * sample / kRate));
        block[2 * k] = block[2 * k + 1] = v;
      }
      writer.WriteSoundBlock(block.data(), static_cast<uint32_t>(block.size() * 2));
    }
  }
  writer.Close();
  platform::FourCC code;
  writer.TakeCompressor(code);

  const std::string bmp = (folder / "demo.bmp").string();
  const std::string jpg = (folder / "demo.jpg").string();
  const bool stills = glimmerbox::WriteBmpFile(&frame.header(), frame.pixels, bmp.c_str()) &&
                      glimmerbox::WriteJpegFile(&frame.header(), frame.pixels, 80, jpg.c_str());
  std::printf("%s\n%s\n%s\n", movie.c_str(), bmp.c_str(), jpg.c_str());
  return stills ? 0 : 1;
}
