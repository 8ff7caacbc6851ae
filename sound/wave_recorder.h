#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/capture_device.h"
#include "sound/level_meter.h"
#include "sound/sound_block_sink.h"
#include "sound/sound_format.h"

namespace glimmerbox {

// Takes sound from the capture device while a movie with sound is recorded:
// a ring of 30 buffers of 40 ms each, every filled buffer handed first to the
// movie, then to the level meters, and then back to the device.
//
// Threads: every public operation is called on the GUI thread. The arrival
// handler and the loss handler run on the device's capture thread; Stop and
// Close return only when no arrival handler is running.
class WaveRecorder {
 public:
  static constexpr int kBufferCount = 30;
  static constexpr int kBufferMilliseconds = 40;

  explicit WaveRecorder(SoundBlockSink& movie,
                        std::string pcmName = platform::audio::DefaultCapturePcm(),
                        MeterClock meterClock = &platform::timer::NowMs);
  ~WaveRecorder();
  WaveRecorder(const WaveRecorder&) = delete;
  WaveRecorder& operator=(const WaveRecorder&) = delete;

  // 8-bit PCM is recorded as it is stored; every other type is recorded as
  // 16-bit PCM (the movie writer turns it into G.711 where asked). Leaves the
  // device stopped with all buffers queued.
  bool Open(int channels, int samplesPerSec, SampleType sampleType);
  bool Start();
  bool Stop();
  bool Close();

  // Called once on the capture thread when the device stops delivering for
  // good (the sound server went away). Set before Open, on the GUI thread.
  void SetLossHandler(std::function<void()> handler) { lossHandler = std::move(handler); }
  // Called once per opening, on the capture thread, when the device delivers
  // faster than real time and is held to the clock (not a real device, such as
  // ALSA's "null"): the movie's sound is then made up. Set before Open, on
  // the GUI thread.
  void SetPacingHandler(std::function<void()> handler) { pacingHandler = std::move(handler); }

  void AttachMeterWindows(MeterCanvas* left, MeterCanvas* right);
  void EnableMeters(bool enabled);
  void RedrawMeters(int channels);

  bool IsOpen() const { return device.IsOpen(); }
  // Bytes of one 40 ms buffer of the open format.
  uint32_t BufferBytes() const { return bufferBytes; }

 private:
  struct Buffer {
    std::unique_ptr<uint8_t[]> data;
    platform::audio::CaptureBuffer header;
  };

  void OnWaveInData(platform::audio::CaptureBuffer& buffer);
  void ReleaseBuffers();

  SoundBlockSink& movie;
  const std::string pcmName;
  LevelMeterSet meters;
  // Both set while the device is closed.
  std::function<void()> lossHandler;
  std::function<void()> pacingHandler;
  // Set while blocks go to the movie. Written on the GUI thread, read by the
  // arrival handler.
  std::atomic<int> recording{0};
  // Made and freed on the GUI thread while the device is closed or reset; in
  // between each buffer belongs to the device or to the arrival handler.
  uint32_t bufferBytes = 0;
  std::vector<Buffer> buffers;
  // Guards `parked`: the arrival handler adds to it, Start empties it.
  std::mutex parkedLock;
  // Buffers that came back while the flag was clear; Start queues them again.
  std::vector<platform::audio::CaptureBuffer*> parked;
  // Last member: its capture thread ends before the buffers and meters go.
  platform::audio::CaptureDevice device;
};

}  // namespace glimmerbox
