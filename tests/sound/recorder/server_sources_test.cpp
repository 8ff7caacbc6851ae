// Recording the sound server's own sources, one alone or two mixed, from the
// test sound server (scripts/sound-server.sh): "testsink.monitor" plays
// 1000 Hz, "tone440.monitor" and the microphone-like "testmic" 440 Hz, each
// at an RMS of 0.354 of full scale (a sine of amplitude 0.5).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/movie_writer.h"
#include "platform/audio/server_capture.h"
#include "sound/wave_recorder.h"
#include "support/doomed_sound_server.h"
#include "support/external_tool.h"
#include "support/test_sound_sources.h"
#include "tone_analysis.h"

namespace glimmerbox {
namespace {

using namespace std::chrono_literals;
using testsupport::ProbeStream;

constexpr double kDesktopHz = 1000;  // testsink.monitor
constexpr double kMicHz = 440;       // testmic, tone440.monitor
constexpr double kToneAmplitude = 0.5;

// Where the two tones and anything else stand in a stretch of one channel.
struct Spectrum {
  double desktop = 0;
  double mic = 0;
  double strongestOther = 0;  // the strongest frequency 60 Hz or more from both
  double strongestOtherHz = 0;
};

// Whether the bar's latest picture lights its red zone (a block at -3 dB or
// more): two tones of half full scale add up to peaks near full scale, one
// alone stays at about -6 dB.
bool LitRed(const MeterCanvas& bar) {
  const MeterPicture picture = bar.Latest();
  for (int i = 0; i < picture.fillCount; ++i) {
    if (picture.fills[static_cast<size_t>(i)].colour == LevelBar::kLitRed) return true;
  }
  return false;
}

Spectrum Analyse(const std::vector<double>& x, size_t from, size_t to, double rate) {
  Spectrum s;
  s.desktop = soundtest::ToneAmplitude(x, from, to, kDesktopHz, rate);
  s.mic = soundtest::ToneAmplitude(x, from, to, kMicHz, rate);
  for (double hz = 100; hz < std::min(4000.0, rate / 2); hz += 10) {
    if (std::abs(hz - kDesktopHz) < 60 || std::abs(hz - kMicHz) < 60) continue;
    const double a = soundtest::ToneAmplitude(x, from, to, hz, rate);
    if (a > s.strongestOther) {
      s.strongestOther = a;
      s.strongestOtherHz = hz;
    }
  }
  return s;
}

class ServerSourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    left.SetClientSize(12, 80);
    right.SetClientSize(12, 80);
    recorder.AttachMeterWindows(&left, &right);
    recorder.SetLossHandler([this] { ++allLost; });
    recorder.SetSourceLossHandler([this](const std::string& name, bool atStart) {
      std::lock_guard guard(lostLock);
      lostSources.push_back(atStart ? name + " at the start" : name);
    });
    writer.SetCompressor(platform::kUncompressedCode);
  }

  void OpenMovie(std::vector<std::string> sources, const SoundFormat& f) {
    format = f;
    recorder.SetServerSources(std::move(sources));
    ASSERT_TRUE(recorder.Open(f.channels, f.samplesPerSec, f.sampleType))
        << "no sound server reachable: run the tests through scripts/test.sh, which starts one";
    ASSERT_TRUE(
        writer.Open(movie.string(), true, header, 10, f.channels, f.samplesPerSec, f.sampleType));
    ASSERT_TRUE(writer.WriteVideoFrame(pixels.data(), header.biSizeImage));
  }

  void CloseMovie() {
    EXPECT_TRUE(recorder.Close());
    EXPECT_TRUE(writer.Close());
  }

  // Every channel of the movie's sound, decoded by ffmpeg.
  std::vector<std::vector<double>> Decoded() {
    const std::vector<int16_t> sound = soundtest::DecodeSound(movie);
    std::vector<std::vector<double>> channels;
    for (int ch = 0; ch < format.channels; ++ch) {
      channels.push_back(soundtest::Channel(sound, format.channels, ch));
    }
    return channels;
  }

  size_t At(double seconds) const { return static_cast<size_t>(seconds * format.samplesPerSec); }

  std::vector<std::string> LostSources() {
    std::lock_guard guard(lostLock);
    return lostSources;
  }

  testsupport::TempDir dir;
  std::filesystem::path movie = dir / "movie.avi";
  platform::BitmapInfoHeader header = platform::DibHeader(32, 16, 32);
  std::vector<uint8_t> pixels = std::vector<uint8_t>(header.biSizeImage, 0x80);
  PrintedNotices notices;
  NoCompressorChooser noChooser;
  MovieWriter writer{notices, noChooser};
  MeterCanvas left;
  MeterCanvas right;
  SoundFormat format{};
  std::atomic<int> allLost{0};
  std::mutex lostLock;
  std::vector<std::string> lostSources;
  WaveRecorder recorder{writer};
};

TEST(ServerSources, ListsMicrophonesAndMonitorsByName) {
  const auto sources = platform::audio::ListServerSources();
  auto find = [&](const std::string& name) {
    return std::find_if(sources.begin(), sources.end(),
                        [&](const auto& s) { return s.name == name; });
  };
  ASSERT_NE(find("testsink.monitor"), sources.end()) << "the test sound server is not running";
  EXPECT_TRUE(find("testsink.monitor")->monitor);
  EXPECT_TRUE(find("tone440.monitor")->monitor);
  ASSERT_NE(find("testmic"), sources.end());
  EXPECT_FALSE(find("testmic")->monitor);
  EXPECT_EQ(find("testmic")->description, "TestMic");
}

TEST(ServerSources, NoServerListsNothingAtOnce) {
  const char* saved = std::getenv("PULSE_SERVER");
  const std::string old = saved != nullptr ? saved : "";
  setenv("PULSE_SERVER", "unix:/nonexistent-glimmerbox/native", 1);
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_TRUE(platform::audio::ListServerSources().empty());
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
  setenv("PULSE_SERVER", old.c_str(), 1);
}

struct MixCase {
  SoundFormat format;
  double tolerance;  // of each tone's level; 8-bit samples and G.711 are coarser
};

void PrintTo(const MixCase& c, std::ostream* os) {
  *os << "type " << static_cast<int>(c.format.sampleType) << ", " << c.format.channels << " ch, "
      << c.format.samplesPerSec << " Hz";
}

class MixedFormat : public ServerSourcesTest, public ::testing::WithParamInterface<MixCase> {};

// The desktop's sound and the microphone in one stream, in the chosen format,
// across a pause: both tones at their own level in every channel, nothing
// else, no 40 ms stretch where either is missing once the microphone has
// filled up, and the sound as long as the time recorded.
TEST_P(MixedFormat, BothTonesAtTheirLevels) {
  ASSERT_NO_FATAL_FAILURE(OpenMovie({"testsink.monitor", "testmic"}, GetParam().format));
  double recorded = 0;
  for (int stretch = 0; stretch < 2; ++stretch) {
    ASSERT_TRUE(recorder.Start());
    const auto begin = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(900ms);
    // The level bars show the mix.
    EXPECT_TRUE(LitRed(left));
    recorded += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    ASSERT_TRUE(recorder.Stop());
    std::this_thread::sleep_for(200ms);
  }
  CloseMovie();
  EXPECT_EQ(allLost.load(), 0);
  EXPECT_TRUE(LostSources().empty());

  const double rate = format.samplesPerSec;
  const auto channels = Decoded();
  ASSERT_FALSE(channels.empty());
  const double seconds = static_cast<double>(channels[0].size()) / rate;
  EXPECT_LE(seconds, recorded + 0.02);
  EXPECT_GE(seconds, recorded - 2 * 0.14);
  const double tolerance = GetParam().tolerance;
  for (size_t ch = 0; ch < channels.size(); ++ch) {
    SCOPED_TRACE(::testing::Message() << "channel " << ch);
    const auto& x = channels[ch];
    // The first stretch after its start-up, when the microphone is in.
    const Spectrum whole = Analyse(x, At(0.25), At(0.8), rate);
    EXPECT_NEAR(whole.desktop, kToneAmplitude, tolerance);
    EXPECT_NEAR(whole.mic, kToneAmplitude, tolerance);
    EXPECT_LT(whole.strongestOther, 0.03) << "at " << whole.strongestOtherHz << " Hz";
    // Each 40 ms stretch of both recorded stretches, past each start-up.
    int missing = 0;
    std::ostringstream where;
    const size_t window = At(0.04);
    const size_t secondStart = x.size() / 2;
    for (size_t at = 0; at + window <= x.size(); at += window) {
      const bool settling =
          at < At(0.2) || (at >= secondStart - window && at < secondStart + At(0.2));
      if (settling) continue;
      const Spectrum s = Analyse(x, at, at + window, rate);
      if (s.desktop < 0.35 || s.mic < 0.35) {
        ++missing;
        where << " " << static_cast<double>(at) / rate << " s (" << s.desktop << ", " << s.mic
              << ")";
      }
    }
    EXPECT_LE(missing, 1) << "stretches without one of the tones:" << where.str();
  }
  EXPECT_EQ(ProbeStream(movie, 1, "channels"), std::to_string(format.channels));
}

INSTANTIATE_TEST_SUITE_P(SampleTypes, MixedFormat,
                         ::testing::Values(MixCase{{2, 16000, SampleType::kPcm16}, 0.03},
                                           MixCase{{1, 22050, SampleType::kPcm8}, 0.05},
                                           MixCase{{2, 8000, SampleType::kMuLaw}, 0.05},
                                           MixCase{{1, 48000, SampleType::kALaw}, 0.05}),
                         [](const auto& info) {
                           const SoundFormat& f = info.param.format;
                           return "type" + std::to_string(static_cast<int>(f.sampleType)) + "_" +
                                  std::to_string(f.channels) + "ch_" +
                                  std::to_string(f.samplesPerSec);
                         });

// A monitor chosen alone: its own tone only, not the default source's.
TEST_F(ServerSourcesTest, OneMonitorAloneGivesOnlyItsTone) {
  ASSERT_NO_FATAL_FAILURE(OpenMovie({"tone440.monitor"}, {2, 16000, SampleType::kPcm16}));
  ASSERT_TRUE(recorder.Start());
  std::this_thread::sleep_for(1000ms);
  EXPECT_FALSE(LitRed(left));
  EXPECT_FALSE(LitRed(right));
  ASSERT_TRUE(recorder.Stop());
  CloseMovie();
  for (const auto& x : Decoded()) {
    const Spectrum s = Analyse(x, At(0.1), x.size(), format.samplesPerSec);
    EXPECT_NEAR(s.mic, kToneAmplitude, 0.03);
    EXPECT_LT(s.desktop, 0.01);
    EXPECT_LT(s.strongestOther, 0.03) << "at " << s.strongestOtherHz << " Hz";
    EXPECT_NEAR(soundtest::Rms(x, At(0.1)), soundtest::kToneRms, 0.05 * soundtest::kToneRms);
  }
}

// The microphone goes away mid-recording: told once, by its name; the
// desktop's sound goes on to the end and the file stays whole.
TEST_F(ServerSourcesTest, AMixedSourceThatGoesAwayIsToldOnceAndTheOtherGoesOn) {
  testsupport::UnpluggedMic mic;
  ASSERT_NO_FATAL_FAILURE(
      OpenMovie({"testsink.monitor", "testmic"}, {1, 16000, SampleType::kPcm16}));
  ASSERT_TRUE(recorder.Start());
  std::this_thread::sleep_for(700ms);
  ASSERT_TRUE(mic.Unplug());
  std::this_thread::sleep_for(700ms);
  ASSERT_TRUE(recorder.Stop());
  ASSERT_TRUE(recorder.Start());  // a resume after the loss starts what is left
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(recorder.Stop());
  CloseMovie();
  EXPECT_EQ(LostSources(), std::vector<std::string>{"testmic"});
  EXPECT_EQ(allLost.load(), 0);

  const auto x = Decoded().at(0);
  const double rate = format.samplesPerSec;
  EXPECT_GE(static_cast<double>(x.size()) / rate, 1.4);
  const Spectrum before = Analyse(x, At(0.25), At(0.6), rate);
  EXPECT_NEAR(before.mic, kToneAmplitude, 0.03);
  EXPECT_NEAR(before.desktop, kToneAmplitude, 0.03);
  // Stretches on either side of the pause, each of one piece (a join
  // between two would blur the tones' phase).
  const Spectrum after = Analyse(x, At(0.9), At(1.25), rate);
  EXPECT_LT(after.mic, 0.01);
  EXPECT_NEAR(after.desktop, kToneAmplitude, 0.03);
  const Spectrum resumed = Analyse(x, x.size() - At(0.15), x.size(), rate);
  EXPECT_LT(resumed.mic, 0.01);
  EXPECT_NEAR(resumed.desktop, kToneAmplitude, 0.03);
  EXPECT_EQ(ProbeStream(movie, 1, "codec_name"), "pcm_s16le");
}

// The only source goes away: told once as the lost device is; the movie's
// sound ends there.
TEST_F(ServerSourcesTest, TheOnlySourceGoingAwayIsToldAsALostDevice) {
  testsupport::UnpluggedMic mic;
  ASSERT_NO_FATAL_FAILURE(OpenMovie({"testmic"}, {1, 16000, SampleType::kPcm16}));
  ASSERT_TRUE(recorder.Start());
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(mic.Unplug());
  for (int i = 0; i < 100 && allLost.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(300ms);
  recorder.Stop();
  recorder.Start();
  recorder.Stop();
  CloseMovie();
  EXPECT_EQ(allLost.load(), 1);
  EXPECT_TRUE(LostSources().empty());
  const auto x = Decoded().at(0);
  EXPECT_GE(static_cast<double>(x.size()) / format.samplesPerSec, 0.3);
  EXPECT_LE(static_cast<double>(x.size()) / format.samplesPerSec, 0.7);
  EXPECT_NEAR(Analyse(x, At(0.1), x.size(), format.samplesPerSec).mic, kToneAmplitude, 0.03);
}

// The server itself goes away while two sources record from it: one loss of
// all sound, told once as the lost device is, not a lost source first.
TEST_F(ServerSourcesTest, AServerThatGoesAwayIsOneLossOfAllSound) {
  testsupport::DoomedSoundServer doomed;
  ASSERT_TRUE(doomed.Running()) << "cannot start a private pulseaudio";
  ASSERT_NO_FATAL_FAILURE(
      OpenMovie({"doomed.monitor", "doomed.monitor"}, {1, 16000, SampleType::kPcm16}));
  const uint64_t idle = left.Serial();
  ASSERT_TRUE(recorder.Start());
  // Its sound comes in bursts: the kill comes once some of it is in.
  for (int i = 0; i < 300 && left.Serial() == idle; ++i) std::this_thread::sleep_for(10ms);
  doomed.Kill();
  for (int i = 0; i < 200 && allLost.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(200ms);
  recorder.Stop();
  EXPECT_FALSE(recorder.Start());
  CloseMovie();
  EXPECT_EQ(allLost.load(), 1);
  EXPECT_TRUE(LostSources().empty());
  const auto x = Decoded().at(0);
  EXPECT_FALSE(x.empty()) << "the sound before the loss stays in the movie";
}

// A chosen source that is not there at the start: the other one records and
// the missing one is told; none there: the open fails as a missing device's.
TEST_F(ServerSourcesTest, ASourceMissingAtTheStart) {
  ASSERT_NO_FATAL_FAILURE(
      OpenMovie({"no-such-source", "tone440.monitor"}, {1, 16000, SampleType::kPcm16}));
  EXPECT_EQ(LostSources(), std::vector<std::string>{"no-such-source at the start"});
  ASSERT_TRUE(recorder.Start());
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(recorder.Stop());
  CloseMovie();
  const auto x = Decoded().at(0);
  EXPECT_NEAR(Analyse(x, At(0.1), x.size(), format.samplesPerSec).mic, kToneAmplitude, 0.03);

  WaveRecorder another{writer};
  another.SetServerSources({"no-such-source"});
  EXPECT_FALSE(another.Open(1, 16000, SampleType::kPcm16));
  EXPECT_FALSE(another.IsOpen());
}

}  // namespace
}  // namespace glimmerbox
