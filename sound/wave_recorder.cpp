#include "sound/wave_recorder.h"

#include <new>

namespace glimmerbox {

namespace {
constexpr int kHighestRate = 192000;
}

WaveRecorder::WaveRecorder(SoundBlockSink& movie, std::string pcmName, MeterClock meterClock)
    : movie(movie), pcmName(std::move(pcmName)), meters(std::move(meterClock)) {}

WaveRecorder::~WaveRecorder() {
  // The capture thread must be gone before the meters and buffers are.
  if (IsOpen()) Close();
}

bool WaveRecorder::Open(int channels, int samplesPerSec, SampleType sampleType) {
  if (IsOpen()) return false;
  if (channels < 1 || channels > 2 || samplesPerSec <= 0 || samplesPerSec > kHighestRate) {
    return false;
  }
  const int bitsPerSample = sampleType == SampleType::kPcm8 ? 8 : 16;
  const uint32_t blockAlign = static_cast<uint32_t>(channels * bitsPerSample / 8);
  const uint32_t avgBytesPerSec = static_cast<uint32_t>(samplesPerSec) * blockAlign;
  bufferBytes = avgBytesPerSec * kBufferMilliseconds / 1000;

  const platform::audio::CaptureFormat format{static_cast<uint16_t>(channels),
                                              static_cast<uint32_t>(samplesPerSec),
                                              static_cast<uint16_t>(bitsPerSample)};
  if (!serverSources.empty()) {
    // Blocks are put together from the server's pieces: no buffer ring.
    meters.Reset(channels, bitsPerSample);
    return OpenServerSources(format);
  }

  buffers.resize(kBufferCount);
  for (Buffer& buffer : buffers) {
    buffer.data.reset(new (std::nothrow) uint8_t[bufferBytes]);
    if (!buffer.data) {
      ReleaseBuffers();
      return false;
    }
    buffer.header = platform::audio::CaptureBuffer{buffer.data.get(), bufferBytes, 0, 0};
  }
  auto handler = [this](platform::audio::CaptureBuffer& buffer) { OnWaveInData(buffer); };
  auto lost = [this] {
    if (lossHandler) lossHandler();
  };
  auto paced = [this] {
    if (pacingHandler) pacingHandler();
  };
  if (!device.Open(pcmName, format, handler, lost, paced)) {
    ReleaseBuffers();
    return false;
  }
  for (Buffer& buffer : buffers) {
    if (!device.AddBuffer(&buffer.header)) {
      // Leave nothing behind: the device goes first, so no buffer is in use.
      device.Close();
      ReleaseBuffers();
      return false;
    }
  }
  meters.Reset(channels, bitsPerSample);
  return true;
}

void WaveRecorder::OnWaveInData(platform::audio::CaptureBuffer& buffer) {
  if (recording.load(std::memory_order_acquire) == 0) {
    // Not written, not shown; kept aside until the next Start.
    std::lock_guard guard(parkedLock);
    parked.push_back(&buffer);
    return;
  }
  // Fixed order: the movie gets the block before the meters look at it, and
  // the buffer goes back to the device only after both are done with it.
  movie.WriteSoundBlock(buffer.data, buffer.bytesRecorded);
  meters.FeedBlock(buffer.data, buffer.bytesRecorded);
  device.AddBuffer(&buffer);
}

bool WaveRecorder::OpenServerSources(const platform::audio::CaptureFormat& format) {
  allLossTold = false;
  {
    std::lock_guard guard(mixerLock);
    mixer.Reset(serverSources.size(), bufferBytes,
                static_cast<uint32_t>(format.channels * format.bitsPerSample / 8),
                format.bitsPerSample);
  }
  openingSources = true;
  const bool opened = server.Open(
      serverSources, format,
      [this](size_t source, const uint8_t* data, size_t bytes) {
        OnServerSound(source, data, bytes);
      },
      [this](size_t source, bool everySource) { OnSourceLost(source, everySource); });
  openingSources = false;
  return opened;
}

void WaveRecorder::OnServerSound(size_t source, const uint8_t* data, size_t bytes) {
  if (recording.load(std::memory_order_acquire) == 0) return;
  std::lock_guard guard(mixerLock);
  mixer.Push(source, data, bytes,
             [this](const uint8_t* block, uint32_t blockBytes) { Deliver(block, blockBytes); });
}

void WaveRecorder::OnSourceLost(size_t source, bool everySource) {
  {
    std::lock_guard guard(mixerLock);
    mixer.Lose(source, [this](const uint8_t* block, uint32_t blockBytes) {
      if (recording.load(std::memory_order_acquire) != 0) Deliver(block, blockBytes);
    });
  }
  // A server that went away is one loss of all sound, told once.
  if (everySource) {
    if (!allLossTold.exchange(true) && lossHandler) lossHandler();
  } else if (sourceLossHandler && source < serverSources.size()) {
    sourceLossHandler(serverSources[source], openingSources.load());
  }
}

void WaveRecorder::Deliver(const uint8_t* block, uint32_t bytes) {
  // As for the device's buffers: the movie first, then the meters.
  movie.WriteSoundBlock(block, bytes);
  meters.FeedBlock(block, bytes);
}

bool WaveRecorder::Start() {
  if (!IsOpen()) return false;
  if (server.IsOpen()) {
    {
      // The piece in progress at the last stop is dropped, as the device's is.
      std::lock_guard guard(mixerLock);
      mixer.Restart();
    }
    recording.store(1, std::memory_order_release);
    return server.Start();
  }
  // Buffers returned during a pause go back into the queue, so pauses never
  // shrink it.
  std::vector<platform::audio::CaptureBuffer*> back;
  {
    std::lock_guard guard(parkedLock);
    back.swap(parked);
  }
  for (auto* buffer : back) device.AddBuffer(buffer);
  recording.store(1, std::memory_order_release);
  return device.Start();
}

bool WaveRecorder::Stop() {
  if (!IsOpen()) return false;
  // Cleared first: no block the device returns from here on reaches the movie.
  recording.store(0, std::memory_order_release);
  if (server.IsOpen() ? !server.Stop() : !device.Stop()) return false;
  meters.Pause();
  return true;
}

bool WaveRecorder::Close() {
  if (!IsOpen()) return false;
  recording.store(0, std::memory_order_release);
  if (server.IsOpen()) {
    server.Close();
    meters.Finish();
    return true;
  }
  // Reset hands every buffer back and returns only when no arrival handler is
  // at work, so none is released while in use.
  if (!device.Reset()) return false;
  device.Close();
  ReleaseBuffers();
  meters.Finish();
  return true;
}

void WaveRecorder::ReleaseBuffers() {
  {
    std::lock_guard guard(parkedLock);
    parked.clear();
  }
  buffers.clear();
}

void WaveRecorder::AttachMeterWindows(MeterCanvas* left, MeterCanvas* right) {
  meters.AttachWindows(left, right);
}

void WaveRecorder::EnableMeters(bool enabled) { meters.SetEnabled(enabled); }

void WaveRecorder::RedrawMeters(int channels) { meters.Redraw(channels); }

}  // namespace glimmerbox
