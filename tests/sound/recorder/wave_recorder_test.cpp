#include "sound/wave_recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "capture/movie_writer.h"
#include "support/external_tool.h"
#include "tone_analysis.h"

namespace glimmerbox {
namespace {

using Clock = std::chrono::steady_clock;
using testsupport::ProbeStream;

// What every movie here carries besides its sound: small grey frames.
struct SmallFrames {
  platform::BitmapInfoHeader header = platform::DibHeader(32, 16, 32);
  std::vector<uint8_t> pixels = std::vector<uint8_t>(header.biSizeImage, 0x80);
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Sound arrives in whole 40 ms blocks; the block in progress at a stop is dropped.
constexpr double kBlockSeconds = 0.04;
// Each start loses the sound server's start-up, about one 40 ms fragment and
// more on a busy machine (two recordings side by side lost up to 80 ms).
constexpr double kStartUpSeconds = 0.1;

// Each stretch of recording: Start, wait, Stop; returns the wall time between
// Start returning and Stop being called.
double RecordFor(WaveRecorder& recorder, std::chrono::milliseconds length) {
  EXPECT_TRUE(recorder.Start());
  const auto begin = Clock::now();
  std::this_thread::sleep_for(length);
  const auto end = Clock::now();
  EXPECT_TRUE(recorder.Stop());
  return Seconds(end - begin);
}

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    left.SetClientSize(12, 80);
    right.SetClientSize(12, 80);
    recorder.AttachMeterWindows(&left, &right);
    writer.SetCompressor(platform::kUncompressedCode);
  }

  // The order the capture session uses: the recorder opens before the file.
  void OpenMovie(const SoundFormat& f) {
    ASSERT_TRUE(recorder.Open(f.channels, f.samplesPerSec, f.sampleType))
        << "no sound server reachable: run the tests through scripts/test.sh, which starts one";
    ASSERT_TRUE(writer.Open(movie.string(), true, frames.header, 10, f.channels, f.samplesPerSec,
                            f.sampleType));
    ASSERT_TRUE(writer.WriteVideoFrame(frames.pixels.data(), frames.header.biSizeImage));
  }

  // Start, wait, Stop, as RecordFor; `startUp` gets the time from Start
  // returning to the first block reaching the left meter, which a busy
  // machine stretches well beyond the usual fragment.
  double RecordTimingStartUp(std::chrono::milliseconds length, double& startUp) {
    const uint64_t before = left.Serial();
    EXPECT_TRUE(recorder.Start());
    const auto begin = Clock::now();
    while (left.Serial() == before && Clock::now() - begin < length) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    startUp = Seconds(Clock::now() - begin);
    std::this_thread::sleep_until(begin + length);
    const auto end = Clock::now();
    EXPECT_TRUE(recorder.Stop());
    return Seconds(end - begin);
  }

  void CloseMovie() {
    EXPECT_TRUE(recorder.Close());
    EXPECT_TRUE(writer.Close());
  }

  // Checks the decoded sound: the tone's frequency and level on every channel,
  // no 40 ms stretch that is not the tone, and returns its length in seconds.
  double CheckTone(int channels, int rate) {
    const std::vector<int16_t> sound = soundtest::DecodeSound(movie);
    const size_t frameCount = sound.size() / static_cast<size_t>(channels);
    for (int ch = 0; ch < channels; ++ch) {
      SCOPED_TRACE(::testing::Message() << "channel " << ch);
      const std::vector<double> x = soundtest::Channel(sound, channels, ch);
      EXPECT_NEAR(soundtest::ZeroCrossingHz(x, rate), soundtest::kToneHz, 10)
          << soundtest::StretchesOffTone(x, rate);
      EXPECT_NEAR(soundtest::Rms(x), soundtest::kToneRms, 0.05 * soundtest::kToneRms);
      const size_t window = static_cast<size_t>(rate) / 25;
      int quietWindows = 0;
      for (size_t at = 0; at + window <= x.size(); at += window) {
        if (soundtest::Rms(x, at, at + window) < 0.8 * soundtest::kToneRms) ++quietWindows;
      }
      EXPECT_EQ(quietWindows, 0);
    }
    return static_cast<double>(frameCount) / rate;
  }

  testsupport::TempDir dir;
  std::filesystem::path movie = dir / "movie.avi";
  SmallFrames frames;
  PrintedNotices notices;
  NoCompressorChooser noChooser;
  MovieWriter writer{notices, noChooser};
  MeterCanvas left;
  MeterCanvas right;
  WaveRecorder recorder{writer};
};

struct FormatCase {
  SoundFormat format;
  const char* codec;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.codec << " " << c.format.channels << " ch " << c.format.samplesPerSec << " Hz";
}

class RecordedFormat : public RecorderTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(RecordedFormat, MovieCarriesTheToneForTheRecordedTime) {
  const FormatCase& c = GetParam();
  const int channels = c.format.channels, rate = c.format.samplesPerSec;
  ASSERT_NO_FATAL_FAILURE(OpenMovie(c.format));
  const int bytesPerSample = c.format.sampleType == SampleType::kPcm8 ? 1 : 2;
  EXPECT_EQ(recorder.BufferBytes(),
            static_cast<uint32_t>(rate * channels * bytesPerSample * 40 / 1000));
  double startUp = 0;
  const double wall = RecordTimingStartUp(std::chrono::milliseconds(1500), startUp);
  CloseMovie();

  EXPECT_EQ(ProbeStream(movie, 1, "codec_name"), c.codec);
  EXPECT_EQ(ProbeStream(movie, 1, "sample_rate"), std::to_string(rate));
  EXPECT_EQ(ProbeStream(movie, 1, "channels"), std::to_string(channels));
  const double duration = CheckTone(channels, rate);
  // Whole 40 ms blocks only: the block in progress at the stop is dropped.
  // The first block holds the sound from its own 40 ms before it arrived, so
  // only the start-up beyond it is missing; one block more covers the meter
  // being looked at a little late.
  EXPECT_LE(duration, wall + 0.02);
  EXPECT_GE(duration, wall - startUp - kBlockSeconds) << "start-up " << startUp << " s";
  const double blocks = duration / kBlockSeconds;
  EXPECT_NEAR(blocks, std::round(blocks), 1e-6) << duration << " s is not a whole number of blocks";
}

INSTANTIATE_TEST_SUITE_P(SampleTypesRatesChannels, RecordedFormat,
                         ::testing::Values(FormatCase{{1, 8000, SampleType::kPcm8}, "pcm_u8"},
                                           FormatCase{{2, 22050, SampleType::kPcm8}, "pcm_u8"},
                                           FormatCase{{2, 48000, SampleType::kPcm16}, "pcm_s16le"},
                                           FormatCase{{1, 11025, SampleType::kPcm16}, "pcm_s16le"},
                                           FormatCase{{2, 24000, SampleType::kPcm16}, "pcm_s16le"},
                                           FormatCase{{2, 16000, SampleType::kMuLaw}, "pcm_mulaw"},
                                           FormatCase{{1, 44100, SampleType::kMuLaw}, "pcm_mulaw"},
                                           FormatCase{{1, 12000, SampleType::kALaw}, "pcm_alaw"},
                                           FormatCase{{2, 32000, SampleType::kALaw}, "pcm_alaw"}),
                         [](const auto& info) {
                           const SoundFormat& f = info.param.format;
                           return std::string(info.param.codec) + "_" + std::to_string(f.channels) +
                                  "ch_" + std::to_string(f.samplesPerSec);
                         });

// Sound during a pause must not turn up after the resume, and a resume must
// not lose more than the block that was being recorded when the pause came.
TEST_F(RecorderTest, PauseDropsOnlyThePartialBlock) {
  ASSERT_NO_FATAL_FAILURE(OpenMovie({2, 16000, SampleType::kPcm16}));
  // Nor may sound from between the open and the first start.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double first = RecordFor(recorder, std::chrono::milliseconds(1000));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const double second = RecordFor(recorder, std::chrono::milliseconds(1000));
  CloseMovie();
  const double duration = CheckTone(2, 16000);
  EXPECT_LE(duration, first + second + 0.02);
  EXPECT_GE(duration, first + second - 2 * (kBlockSeconds + kStartUpSeconds));
}

TEST_F(RecorderTest, ManyPausesDoNotStarveTheDevice) {
  ASSERT_NO_FATAL_FAILURE(OpenMovie({1, 16000, SampleType::kPcm16}));
  for (int i = 0; i < WaveRecorder::kBufferCount + 10; ++i) {
    RecordFor(recorder, std::chrono::milliseconds(50));
  }
  const uint64_t before = left.Serial();
  RecordFor(recorder, std::chrono::milliseconds(1000));
  // About 25 blocks reach the meters in a second.
  EXPECT_GE(left.Serial() - before, 20u);
  CloseMovie();
}

TEST_F(RecorderTest, MetersShowTheToneWhileRecordingAndIdleAfterwards) {
  ASSERT_NO_FATAL_FAILURE(OpenMovie({2, 48000, SampleType::kPcm16}));
  ASSERT_TRUE(recorder.Start());
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // The tone peaks at about -6 dB: lit green up to the yellow zone's edge.
  const MeterPicture lit = right.Latest();
  ASSERT_EQ(lit.fillCount, 4);
  EXPECT_EQ(lit.fills[0].colour, LevelBar::kLitGreen);
  EXPECT_TRUE(lit.hasHoldLine);
  ASSERT_TRUE(recorder.Stop());
  EXPECT_EQ(left.Latest().fillCount, 3);
  EXPECT_EQ(right.Latest().fills[0].colour, LevelBar::kUnlitGreen);
  CloseMovie();
}

// Ending a movie without a pause first: nothing that comes back after the end
// reaches the movie, and the file is complete.
TEST_F(RecorderTest, CloseWhileRecordingEndsCleanly) {
  ASSERT_NO_FATAL_FAILURE(OpenMovie({1, 22050, SampleType::kPcm8}));
  ASSERT_TRUE(recorder.Start());
  const auto begin = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  const double wall = Seconds(Clock::now() - begin);
  EXPECT_TRUE(recorder.Close());
  EXPECT_TRUE(writer.Close());
  EXPECT_FALSE(recorder.Start());
  EXPECT_FALSE(recorder.Stop());
  EXPECT_FALSE(recorder.Close());
  const double duration = CheckTone(1, 22050);
  EXPECT_LE(duration, wall + 0.06);
  EXPECT_GE(duration, wall - kBlockSeconds - kStartUpSeconds);
}

// The file could not be created: the recorder is opened and closed without
// ever starting, and the device never delivers a block.
TEST_F(RecorderTest, OpenedAndClosedWithoutStartDeliversNothing) {
  ASSERT_TRUE(recorder.Open(2, 44100, SampleType::kPcm16));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(recorder.Close());
  EXPECT_EQ(left.Serial(), 1u);  // only Close's idle picture
}

class PulseServerRedirect {
 public:
  explicit PulseServerRedirect(const char* server) {
    if (const char* old = std::getenv("PULSE_SERVER")) saved = old;
    setenv("PULSE_SERVER", server, 1);
  }
  ~PulseServerRedirect() {
    if (saved) {
      setenv("PULSE_SERVER", saved->c_str(), 1);
    } else {
      unsetenv("PULSE_SERVER");
    }
  }

 private:
  std::optional<std::string> saved;
};

TEST_F(RecorderTest, WithoutASoundServerTheMovieGetsAnEmptySoundStream) {
  {
    PulseServerRedirect missing("unix:/nonexistent-glimmerbox/native");
    const auto begin = Clock::now();
    EXPECT_FALSE(recorder.Open(2, 16000, SampleType::kPcm16));
    EXPECT_LT(Seconds(Clock::now() - begin), 2.0) << "a missing server must not hang the caller";
    ASSERT_TRUE(writer.Open(movie.string(), true, frames.header, 10, 2, 16000, SampleType::kPcm16));
    for (int i = 0; i < 3; ++i)
      writer.WriteVideoFrame(frames.pixels.data(), frames.header.biSizeImage);
    EXPECT_FALSE(recorder.Start());
    EXPECT_FALSE(recorder.Stop());
    EXPECT_FALSE(recorder.Close());
    ASSERT_TRUE(writer.Close());
  }
  EXPECT_EQ(ProbeStream(movie, 0, "nb_read_frames", true), "3");
  EXPECT_EQ(ProbeStream(movie, 1, "codec_type"), "audio");
  EXPECT_TRUE(soundtest::DecodeSound(movie).empty());

  // The failed open left nothing behind: the same recorder serves the next movie.
  ASSERT_TRUE(recorder.Open(1, 8000, SampleType::kPcm8));
  EXPECT_TRUE(recorder.Close());
}

// Video frames from a timer thread, sound blocks from the capture thread and
// meter calls from this thread at the same time, as during a real recording.
TEST_F(RecorderTest, VideoSoundAndMeterCallsRunSideBySide) {
  ASSERT_NO_FATAL_FAILURE(OpenMovie({2, 44100, SampleType::kMuLaw}));
  std::atomic<bool> stop{false};
  std::atomic<int> written{1};
  std::thread timer([&] {
    while (!stop.load()) {
      if (writer.WriteVideoFrame(frames.pixels.data(), frames.header.biSizeImage)) ++written;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  });
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(recorder.Start());
    for (int i = 0; i < 10; ++i) {
      recorder.EnableMeters(i % 3 != 0);
      recorder.RedrawMeters(2);
      left.SetClientSize(12, 60 + i);
      (void)right.Latest();
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    ASSERT_TRUE(recorder.Stop());
  }
  stop = true;
  timer.join();
  CloseMovie();
  EXPECT_EQ(ProbeStream(movie, 0, "nb_read_frames", true), std::to_string(written.load()));
  CheckTone(2, 44100);
}

}  // namespace
}  // namespace glimmerbox
