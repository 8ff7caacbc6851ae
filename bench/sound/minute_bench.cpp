// Records from the sound server for a while (60 s unless told otherwise) at
// 48000 Hz stereo 16-bit and compares blocks delivered with blocks expected
// for the wall time, and the movie's sound length with the wall time.
// Needs the test sound server (scripts/sound-server.sh) or a real device.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "capture/movie_writer.h"
#include "platform/formats/fourcc.h"
#include "sound/wave_recorder.h"
#include "support/external_tool.h"

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  constexpr int kRate = 48000, kChannels = 2;
  constexpr auto kSampleType = glimmerbox::SampleType::kPcm16;
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / "glimmerbox-minute.avi";

  // The movie needs a picture format to be opened, so it gets a small one; no picture is written
  // here.
  const platform::BitmapInfoHeader frame = platform::DibHeader(32, 16, 32);
  // Declared before the writer that is given them, so they are destroyed after it.
  glimmerbox::PrintedNotices notices;
  glimmerbox::NoCompressorChooser noChooser;
  glimmerbox::MovieWriter writer{notices, noChooser};
  writer.SetCompressor(platform::kUncompressedCode);
  glimmerbox::MeterCanvas left, right;
  left.SetClientSize(12, 120);
  right.SetClientSize(12, 120);
  glimmerbox::WaveRecorder recorder(writer);
  recorder.AttachMeterWindows(&left, &right);
  // The sound input is opened before the movie, so a missing sound server ends the program before
  // the movie is opened.
  if (!recorder.Open(kChannels, kRate, kSampleType)) {
    std::fprintf(stderr, "cannot open the sound input (is the sound server running?)\n");
    return 1;
  }
  // The movie must be open before the recorder starts, so that the first blocks have somewhere to
  // go.
  if (!writer.Open(file.string(), true, frame, 10, kChannels, kRate, kSampleType)) return 1;
  recorder.Start();
  const auto begin = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto end = Clock::now();
  // The recorder is stopped and closed before the movie, so that no block arrives at a closed
  // writer.
  recorder.Stop();
  recorder.Close();
  writer.Close();

  const double wall = std::chrono::duration<double>(end - begin).count();
  // ffmpeg decodes the first sound stream to raw 16-bit samples without a header, so the output
  // size alone gives the sound length.
  const auto decoded = testsupport::RunTool({"ffmpeg", "-v", "error", "-i", file.string(), "-map",
                                             "0:a:0", "-f", "s16le", "-acodec", "pcm_s16le", "-"});
  // One second is 48000 * 2 * 2 = 192000 bytes, so 11520000 bytes are 60 s.
  const double soundSeconds = static_cast<double>(decoded.out.size()) / (kRate * kChannels * 2.0);
  const double expected = wall / 0.04;
  // A 40 ms block is 192000 / 25 = 7680 bytes. The division below drops an incomplete block, while
  // `expected` keeps its fraction: 60.02 s expects 1500.5 blocks, so 1500 delivered give a ratio
  // of 0.9997.
  const uint64_t blockBytes = kRate * kChannels * 2 / 25;
  const uint64_t delivered = decoded.out.size() / blockBytes;
  std::printf("recorded %.3f s wall time at 48000 Hz stereo 16-bit\n", wall);
  std::printf("blocks in the movie %llu, expected %.1f (whole blocks %llu): ratio %.4f\n",
              static_cast<unsigned long long>(delivered), expected,
              static_cast<unsigned long long>(expected), delivered / expected);
  std::printf("sound stream %.3f s, wall %.3f s: ratio %.4f, missing %.3f s\n", soundSeconds, wall,
              soundSeconds / wall, wall - soundSeconds);
  std::filesystem::remove(file);
  return 0;
}
