#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/capture_device.h"
#include "platform/audio/server_capture.h"
#include "sound/level_meter.h"
#include "sound/sound_block_sink.h"
#include "sound/sound_format.h"
#include "sound/source_mixer.h"

namespace glimmerbox {

// Takes sound from the capture device while a movie with sound is recorded:
// a ring of 30 buffers of 40 ms each, every filled buffer handed first to the
// movie, then to the level meters, and then back to the device. Or, when
// sources of the sound server are chosen (SetServerSources), from one of
// them or two mixed: their sound, converted by the server to the movie's
// format, is put together into blocks of the same 40 ms (SourceMixer), each
// handed to the movie and then to the meters.
//
// Threads: every public operation is called on the GUI thread. The arrival
// handler and the loss handlers run on the device's capture thread (the
// server connection's thread for server sources, where a source that cannot
// be opened is told from Open); Stop and Close return only when no arrival
// handler is running.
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

  // The sound server's sources to record (by the server's names), the first
  // leading and a second mixed in; none (the default): the ALSA PCM given at
  // construction. Set while closed.
  void SetServerSources(std::vector<std::string> sources) { serverSources = std::move(sources); }

  // Called once on the capture thread when the device stops delivering for
  // good (the sound server went away; every chosen source is gone). Set
  // before Open, on the GUI thread.
  void SetLossHandler(std::function<void()> handler) { lossHandler = std::move(handler); }
  // Called once for a chosen source that is gone while another one still
  // gives sound, with the source's name; `atStart`: it could not be opened
  // (told from Open, on the GUI thread). Set before Open.
  using SourceLossHandler = std::function<void(const std::string& source, bool atStart)>;
  void SetSourceLossHandler(SourceLossHandler handler) { sourceLossHandler = std::move(handler); }
  // Called once per opening, on the capture thread, when the device delivers
  // faster than real time and is held to the clock (not a real device, such as
  // ALSA's "null"): the movie's sound is then made up. Set before Open, on
  // the GUI thread.
  void SetPacingHandler(std::function<void()> handler) { pacingHandler = std::move(handler); }

  void AttachMeterWindows(MeterCanvas* left, MeterCanvas* right);
  void EnableMeters(bool enabled);
  void RedrawMeters(int channels);

  bool IsOpen() const { return device.IsOpen() || server.IsOpen(); }
  // Bytes of one 40 ms buffer of the open format.
  uint32_t BufferBytes() const { return bufferBytes; }

 private:
  struct Buffer {
    std::unique_ptr<uint8_t[]> data;
    platform::audio::CaptureBuffer header;
  };

  void OnWaveInData(platform::audio::CaptureBuffer& buffer);
  void ReleaseBuffers();
  bool OpenServerSources(const platform::audio::CaptureFormat& format);
  // The server connection's thread (Open's for a source not opened).
  void OnServerSound(size_t source, const uint8_t* data, size_t bytes);
  void OnSourceLost(size_t source, bool everySource);
  // One block for the movie and the meters.
  void Deliver(const uint8_t* block, uint32_t bytes);

  SoundBlockSink& movie;
  const std::string pcmName;
  LevelMeterSet meters;
  // All set while the device is closed.
  std::vector<std::string> serverSources;
  std::function<void()> lossHandler;
  SourceLossHandler sourceLossHandler;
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
  // Guards `mixer`: its pieces and losses come on the connection's thread,
  // its restarts on the GUI thread.
  std::mutex mixerLock;
  SourceMixer mixer;
  // Whether the loss of every chosen source was told (once per opening).
  std::atomic<bool> allLossTold{false};
  // Set while the server's sources are being opened: a loss then is a
  // source that could not be opened.
  std::atomic<bool> openingSources{false};
  // Last members: their threads end before the buffers, mixer and meters go.
  platform::audio::CaptureDevice device;
  platform::audio::ServerCapture server;
};

}  // namespace glimmerbox
