#include "platform/audio/capture_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/sound_player.h"
#include "support/doomed_sound_server.h"
#include "support/external_tool.h"
#include "tone_analysis.h"

#if defined(__SANITIZE_THREAD__)
// libpulse shares memory blocks between its threads through lock-free lists
// that ThreadSanitizer cannot see into (the library is not instrumented).
extern "C" const char* __tsan_default_suppressions() {
  return "race:libpulsecommon\nrace:libpulse.so\n";
}
#endif

namespace platform::audio {
namespace {

using namespace std::chrono_literals;

// Buffers owned by the test, and a log of what the device hands back.
class DeviceFixture : public ::testing::Test {
 protected:
  struct Returned {
    uintptr_t id;
    uint32_t bytes;
    uint32_t length;
  };

  void MakeBuffers(int count, uint32_t length) {
    storage.assign(static_cast<size_t>(count), std::vector<uint8_t>(length));
    buffers.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      buffers[static_cast<size_t>(i)] = CaptureBuffer{storage[static_cast<size_t>(i)].data(),
                                                      length, 0, static_cast<uintptr_t>(i)};
    }
  }

  bool Open(const CaptureFormat& format, bool requeue,
            const std::string& pcmName = DefaultCapturePcm()) {
    return device.Open(
        pcmName, format,
        [this, requeue](CaptureBuffer& b) {
          {
            std::lock_guard guard(mutex);
            returned.push_back({b.user, b.bytesRecorded, b.length});
            if (keepSound) sound.insert(sound.end(), b.data, b.data + b.bytesRecorded);
          }
          changed.notify_all();
          if (requeue) device.AddBuffer(&b);
        },
        [this] { failures.fetch_add(1); }, [this] { pacings.fetch_add(1); });
  }

  bool WaitForReturns(size_t count, std::chrono::milliseconds limit = 3000ms) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return returned.size() >= count; });
  }

  std::vector<Returned> Log() {
    std::lock_guard guard(mutex);
    return returned;
  }

  std::vector<std::vector<uint8_t>> storage;
  std::vector<CaptureBuffer> buffers;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Returned> returned;
  bool keepSound = false;
  std::vector<uint8_t> sound;
  std::atomic<int> failures{0};  // times the failure handler was called
  std::atomic<int> pacings{0};   // times the pacing handler was called
  CaptureDevice device;          // last: its thread ends before the log goes
};

constexpr const char* kNoServer =
    "no sound server reachable: run the tests through scripts/test.sh";

// Every buffer comes back exactly once and in queue order: the ones the
// device filled complete, the rest empty at Reset.
TEST_F(DeviceFixture, BuffersComeBackInOrderCompleteOrEmpty) {
  MakeBuffers(4, 1280);  // 40 ms of 16000 Hz mono 16-bit
  ASSERT_TRUE(Open({1, 16000, 16}, false)) << kNoServer;
  for (auto& b : buffers) ASSERT_TRUE(device.AddBuffer(&b));
  ASSERT_TRUE(device.Start());
  ASSERT_TRUE(WaitForReturns(1));
  std::this_thread::sleep_for(20ms);  // the next block is under way
  ASSERT_TRUE(device.Stop());
  const size_t afterStop = Log().size();
  ASSERT_GE(afterStop, 2u) << "the stop hands back the block in progress";
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Log().size(), afterStop) << "nothing arrives while stopped";

  ASSERT_TRUE(device.Reset());
  const std::vector<Returned> all = Log();
  ASSERT_EQ(all.size(), buffers.size());
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "buffer " << i);
    EXPECT_EQ(all[i].id, i);
    if (i < afterStop - 1) {
      EXPECT_EQ(all[i].bytes, 1280u);
    }
    if (i >= afterStop) {
      EXPECT_EQ(all[i].bytes, 0u);
    }
    EXPECT_TRUE(all[i].bytes == 1280u || all[i].bytes == 0u);
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Log().size(), buffers.size());
  EXPECT_EQ(pacings.load(), 0) << "a real device is not taken for one faster than real time";
  EXPECT_TRUE(device.Close());
  EXPECT_FALSE(device.Start());
}

// The device keeps delivering after a stretch with no free buffer, longer
// than its own 1.2 s of buffering.
TEST_F(DeviceFixture, RecoversWhenNoBufferWasFreeForLongerThanItsBuffering) {
  MakeBuffers(2, 640);  // 40 ms of 8000 Hz mono 16-bit
  ASSERT_TRUE(Open({1, 8000, 16}, false)) << kNoServer;
  for (auto& b : buffers) ASSERT_TRUE(device.AddBuffer(&b));
  ASSERT_TRUE(device.Start());
  ASSERT_TRUE(WaitForReturns(2));
  std::this_thread::sleep_for(1600ms);
  for (auto& b : buffers) ASSERT_TRUE(device.AddBuffer(&b));
  EXPECT_TRUE(WaitForReturns(4)) << "no block after the overrun";
  EXPECT_FALSE(device.Failed());
  EXPECT_TRUE(device.Reset());
}

TEST_F(DeviceFixture, RefusesWhatItCannotRecord) {
  MakeBuffers(1, 1);
  EXPECT_FALSE(device.AddBuffer(&buffers[0])) << "not open";
  EXPECT_FALSE(device.Open(DefaultCapturePcm(), {2, 16000, 24}, [](CaptureBuffer&) {}));
  EXPECT_FALSE(device.Open("no-such-pcm-here", {2, 16000, 16}, [](CaptureBuffer&) {}));
  ASSERT_TRUE(Open({2, 16000, 16}, false)) << kNoServer;
  EXPECT_FALSE(device.AddBuffer(&buffers[0])) << "shorter than one frame";
  EXPECT_FALSE(Open({2, 16000, 16}, false)) << "already open";
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// When the server goes away the device gives up quietly: no busy retrying,
// and Reset still hands every buffer back.
TEST_F(DeviceFixture, GivesUpWithoutSpinningWhenTheServerDies) {
  testsupport::DoomedSoundServer server;
  ASSERT_TRUE(server.Running()) << "cannot start a private pulseaudio";
  MakeBuffers(6, 1280);
  ASSERT_TRUE(Open({1, 16000, 16}, true));
  for (auto& b : buffers) ASSERT_TRUE(device.AddBuffer(&b));
  ASSERT_TRUE(device.Start());
  ASSERT_TRUE(WaitForReturns(3));
  server.Kill();
  for (int i = 0; i < 100 && !device.Failed(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(device.Failed());
  EXPECT_EQ(failures.load(), 1) << "the owner hears of the failure once";
  const size_t returnedAtFailure = Log().size();
  const double cpuBefore = CpuSeconds();
  std::this_thread::sleep_for(1000ms);
  EXPECT_LT(CpuSeconds() - cpuBefore, 0.3) << "the capture thread keeps retrying";
  EXPECT_EQ(Log().size(), returnedAtFailure);
  EXPECT_FALSE(device.Start());
  ASSERT_TRUE(device.Reset());
  EXPECT_EQ(Log().size(), returnedAtFailure + buffers.size());
  EXPECT_TRUE(device.Close());
}

// A PCM that makes sound up as fast as it is read (ALSA's "null") is held to
// real time: over a measured stretch it delivers no more than that stretch
// holds, plus the allowance and a buffer in progress. Its owner hears of it
// once.
TEST_F(DeviceFixture, SoundFasterThanRealTimeIsHeldToTheClock) {
  constexpr uint32_t kBytesPerSecond = 16000 * 2;
  MakeBuffers(4, kBytesPerSecond / 25);
  ASSERT_TRUE(Open({1, 16000, 16}, true, "null"));
  for (auto& b : buffers) ASSERT_TRUE(device.AddBuffer(&b));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(device.Start());
  std::this_thread::sleep_for(1000ms);
  ASSERT_TRUE(device.Stop());
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  uint64_t bytes = 0;
  for (const Returned& r : Log()) bytes += r.bytes;
  const double allowedSeconds = elapsed + CaptureDevice::kAheadAllowedMs / 1000.0 + 0.04;
  EXPECT_LE(bytes, static_cast<uint64_t>(allowedSeconds * kBytesPerSecond))
      << "over " << elapsed << " s";
  EXPECT_GT(bytes, 0u);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(pacings.load(), 1);
  EXPECT_TRUE(device.Close());
}

// A WAVE file of one sine, 16-bit stereo.
std::vector<uint8_t> ToneWave(double hz, double seconds, int rate = 44100) {
  const uint32_t frames = static_cast<uint32_t>(seconds * rate);
  std::vector<int16_t> samples(frames * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    const auto v = static_cast<int16_t>(12000 * std::sin(2 * M_PI * hz * i / rate));
    samples[2 * i] = samples[2 * i + 1] = v;
  }
  const uint32_t dataBytes = frames * 4;
  std::vector<uint8_t> wave(44 + dataBytes);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(wave.data() + at, &v, 4); };
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(wave.data() + at, &v, 2); };
  std::memcpy(wave.data(), "RIFF", 4);
  put32(4, 36 + dataBytes);
  std::memcpy(wave.data() + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, 2);
  put32(24, static_cast<uint32_t>(rate));
  put32(28, static_cast<uint32_t>(rate) * 4);
  put16(32, 4);
  put16(34, 16);
  std::memcpy(wave.data() + 36, "data", 4);
  put32(40, dataBytes);
  std::memcpy(wave.data() + 44, samples.data(), dataBytes);
  return wave;
}

// The capture hears what the player plays (both use the test sound server):
// a second sound cuts the first one off, and the player never makes its
// caller wait for the sound.
TEST_F(DeviceFixture, NewSoundCutsOffTheOneStillPlaying) {
  constexpr int kRate = 48000;
  MakeBuffers(30, kRate * 2 / 25);
  keepSound = true;
  ASSERT_TRUE(Open({1, kRate, 16}, true)) << kNoServer;
  for (auto& b : buffers) ASSERT_TRUE(device.AddBuffer(&b));
  ASSERT_TRUE(device.Start());
  ASSERT_TRUE(WaitForReturns(5));

  SoundPlayer player;
  const std::vector<uint8_t> longLow = ToneWave(400, 3.0);
  const std::vector<uint8_t> shortHigh = ToneWave(3000, 0.4);
  ASSERT_TRUE(player.Play(longLow.data(), longLow.size()));
  // The second sound comes once the first has been heard for a while.
  const size_t block = kRate / 25;
  size_t cutAt = 0;
  for (int heard = 0, wait = 0; heard < 5 && wait < 100; ++wait) {
    std::this_thread::sleep_for(40ms);
    std::lock_guard guard(mutex);
    std::vector<double> last;
    for (size_t i = sound.size() / 2 - std::min(sound.size() / 2, block); i < sound.size() / 2;
         ++i) {
      int16_t v;
      std::memcpy(&v, sound.data() + 2 * i, 2);
      last.push_back(v / 32768.0);
    }
    heard = soundtest::ToneAmplitude(last, 0, last.size(), 400, kRate) > 0.1 ? heard + 1 : 0;
    cutAt = sound.size() / 2;
  }
  ASSERT_TRUE(player.Play(shortHigh.data(), shortHigh.size()));
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(device.Stop());

  std::vector<int16_t> pcm(sound.size() / 2);
  std::memcpy(pcm.data(), sound.data(), pcm.size() * 2);
  const std::vector<double> x = soundtest::Channel(pcm, 1, 0);
  auto strength = [&](size_t from, double hz) {
    return soundtest::ToneAmplitude(x, from, from + block, hz, kRate);
  };
  int lowBlocksBefore = 0, highBlocks = 0, lowBlocksAfter = 0;
  for (size_t at = 0; at + block <= x.size(); at += block) {
    const bool low = strength(at, 400) > 0.1;
    if (at + block <= cutAt && low) ++lowBlocksBefore;
    if (strength(at, 3000) > 0.1) ++highBlocks;
    // Allow the server's own latency after the second sound came.
    if (at > cutAt + 10 * block && low) ++lowBlocksAfter;
  }
  EXPECT_GE(lowBlocksBefore, 3) << "the first sound was not heard";
  EXPECT_GE(highBlocks, 7) << "the second sound was not heard";
  EXPECT_EQ(lowBlocksAfter, 0) << "the first sound went on after the second one came";
}

TEST(SoundPlayer, RefusesWhatIsNoPcmWave) {
  SoundPlayer player;
  std::vector<uint8_t> wave = ToneWave(1000, 0.01);
  EXPECT_FALSE(player.Play(wave.data(), 30)) << "cut before the data chunk";
  std::vector<uint8_t> compressed = wave;
  compressed[20] = 7;  // mu-law
  EXPECT_FALSE(player.Play(compressed.data(), compressed.size()));
  std::vector<uint8_t> oddBits = wave;
  oddBits[34] = 12;
  EXPECT_FALSE(player.Play(oddBits.data(), oddBits.size()));
  std::vector<uint8_t> notRiff = wave;
  notRiff[0] = 'X';
  EXPECT_FALSE(player.Play(notRiff.data(), notRiff.size()));
  std::vector<uint8_t> hugeChunk = wave;
  hugeChunk[16] = hugeChunk[17] = hugeChunk[18] = hugeChunk[19] = 0xFF;  // fmt length
  EXPECT_FALSE(player.Play(hugeChunk.data(), hugeChunk.size()));
  EXPECT_FALSE(player.Play(nullptr, 100));
}

}  // namespace
}  // namespace platform::audio
