#include "platform/audio/capture_device.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/audio/alsa_quiet.h"

namespace platform::audio {

std::string DefaultCapturePcm() {
  const char* name = std::getenv("GLIMMERBOX_CAPTURE_PCM");
  return name != nullptr && name[0] != '\0' ? name : "default";
}

namespace {

constexpr unsigned kPeriodMicroseconds = 40000;
constexpr unsigned kBufferMicroseconds = 1200000;

struct PcmCloser {
  void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

bool ConfigurePcm(snd_pcm_t* pcm, const CaptureFormat& format) {
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  if (snd_pcm_hw_params_any(pcm, hw) < 0) return false;
  if (snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0) return false;
  const snd_pcm_format_t sampleFormat =
      format.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
  if (snd_pcm_hw_params_set_format(pcm, hw, sampleFormat) < 0) return false;
  if (snd_pcm_hw_params_set_channels(pcm, hw, format.channels) < 0) return false;
  // The rate must be exact: a movie whose sound runs at another rate than its
  // header says would drift against the video.
  if (snd_pcm_hw_params_set_rate(pcm, hw, format.samplesPerSec, 0) < 0) return false;
  unsigned bufferTime = kBufferMicroseconds;
  unsigned periodTime = kPeriodMicroseconds;
  int dir = 0;
  if (snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferTime, &dir) < 0) return false;
  dir = 0;
  if (snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodTime, &dir) < 0) return false;
  if (snd_pcm_hw_params(pcm, hw) < 0) return false;

  snd_pcm_uframes_t periodFrames = 0;
  snd_pcm_hw_params_get_period_size(hw, &periodFrames, &dir);
  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  if (snd_pcm_sw_params_current(pcm, sw) < 0) return false;
  // Wake the blocked read once per period, not once per frame.
  if (snd_pcm_sw_params_set_avail_min(pcm, sw, periodFrames) < 0) return false;
  return snd_pcm_sw_params(pcm, sw) >= 0;
}

}  // namespace

// The capture thread and everything it shares with the control operations.
class CaptureDevice::Worker {
 public:
  Worker(PcmHandle pcm, const CaptureFormat& format, DoneHandler onDone, FailureHandler onFailed,
         PacingHandler onPaced)
      : pcm(std::move(pcm)),
        frameBytes(format.channels * (format.bitsPerSample / 8u)),
        samplesPerSec(format.samplesPerSec),
        onDone(std::move(onDone)),
        onFailed(std::move(onFailed)),
        onPaced(std::move(onPaced)) {}

  ~Worker() { Shutdown(); }

  // Ends the capture thread. The done handler may still reach the device
  // until this returns, so the owner keeps the device alive meanwhile.
  void Shutdown() {
    Post(Request::kQuit);
    if (thread.joinable()) thread.join();
  }

  void Launch() {
    thread = std::thread([this] { Run(); });
  }

  bool AddBuffer(CaptureBuffer* buffer) {
    if (buffer == nullptr || buffer->data == nullptr || buffer->length < frameBytes) return false;
    {
      std::lock_guard guard(mutex);
      queue.push_back(buffer);
    }
    wakeCondition.notify_all();
    return true;
  }

  bool Start() { return Post(Request::kStart); }
  bool Stop() { return Post(Request::kStop); }
  bool Reset() { return Post(Request::kReset); }

  bool Failed() {
    std::lock_guard guard(mutex);
    return failed;
  }

 private:
  enum class Request { kNone, kStart, kStop, kReset, kQuit };
  enum class FillOutcome { kFull, kInterrupted, kFailed };

  // Hands a request to the capture thread and waits until it is carried out.
  bool Post(Request request) {
    std::unique_lock lock(mutex);
    if (!thread.joinable() || quitting) return false;
    if (request == Request::kQuit) quitting = true;
    pending = request;
    ++requestSerial;
    const uint64_t serial = requestSerial;
    wakeCondition.notify_all();
    doneCondition.wait(lock, [&] { return doneSerial == serial; });
    return requestResult;
  }

  void Run() {
    CaptureBuffer* current = nullptr;
    uint32_t filled = 0;
    std::unique_lock lock(mutex);
    for (;;) {
      if (doneSerial != requestSerial) {
        const Request request = pending;
        lock.unlock();
        const bool ok = Carry(request, current, filled);
        lock.lock();
        requestResult = ok;
        doneSerial = requestSerial;
        doneCondition.notify_all();
        if (request == Request::kQuit) return;
        continue;
      }
      if (current == nullptr) {
        if (!running || failed || queue.empty()) {
          wakeCondition.wait(lock);
          continue;
        }
        current = queue.front();
        queue.pop_front();
        filled = 0;
      }
      lock.unlock();
      const FillOutcome outcome = Fill(*current, filled);
      if (outcome == FillOutcome::kFull) {
        CaptureBuffer* done = current;
        current = nullptr;
        done->bytesRecorded = filled;
        onDone(*done);
      }
      lock.lock();
      if (outcome == FillOutcome::kFailed) {
        // The device is gone: keep the buffer queued so that Reset still hands
        // it back, and wait for the owner instead of retrying in a loop.
        failed = true;
        queue.push_front(current);
        current = nullptr;
        if (onFailed) {
          lock.unlock();
          onFailed();
          lock.lock();
        }
      }
    }
  }

  // Reads into the buffer until it holds a whole number of frames up to its
  // length. The reads block; a request is looked at before each read, so the
  // control operations wait at most for the read in progress (one block).
  FillOutcome Fill(CaptureBuffer& buffer, uint32_t& filled) {
    const uint32_t wanted = buffer.length / frameBytes * frameBytes;
    snd_pcm_t* handle = pcm.get();
    while (filled < wanted) {
      {
        std::lock_guard guard(mutex);
        if (doneSerial != requestSerial) return FillOutcome::kInterrupted;
      }
      if (AheadOfTime()) {
        // Not a real device: a PCM that makes sound up as fast as it is read
        // would fill the movie with hours of it in seconds.
        if (!pacingTold) {
          pacingTold = true;
          if (onPaced) onPaced();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      const snd_pcm_state_t state = snd_pcm_state(handle);
      if (state == SND_PCM_STATE_XRUN || state == SND_PCM_STATE_SUSPENDED) {
        if (!Recover()) return FillOutcome::kFailed;
        continue;
      }
      if (state == SND_PCM_STATE_PREPARED && snd_pcm_start(handle) < 0) {
        if (!Recover()) return FillOutcome::kFailed;
        continue;
      }
      const snd_pcm_uframes_t frames = (wanted - filled) / frameBytes;
      const snd_pcm_sframes_t got = snd_pcm_readi(handle, buffer.data + filled, frames);
      if (got > 0) {
        filled += static_cast<uint32_t>(got) * frameBytes;
        framesSinceStart += static_cast<uint64_t>(got);
      } else if (got != -EAGAIN && got != -EINTR && !Recover()) {
        return FillOutcome::kFailed;
      }
    }
    return FillOutcome::kFull;
  }

  // Whether more sound came since the start than the time since the start
  // holds, by more than the allowance.
  bool AheadOfTime() const {
    const auto elapsed = std::chrono::steady_clock::now() - startedAt;
    const uint64_t elapsedUs = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
    const uint64_t deliveredUs = framesSinceStart * 1000000 / samplesPerSec;
    return deliveredUs > elapsedUs + uint64_t{kAheadAllowedMs} * 1000;
  }

  // An overrun or a suspended stream restarts from a freshly prepared PCM.
  // When even that fails (the server went away) the device gives up.
  bool Recover() { return snd_pcm_prepare(pcm.get()) >= 0; }

  // Stops capture at once, dropping what the PCM holds; draining a capture
  // stream can wait forever, and pausing it keeps piling up stale sound.
  void Halt() {
    snd_pcm_drop(pcm.get());
    if (snd_pcm_prepare(pcm.get()) < 0) {
      std::lock_guard guard(mutex);
      failed = true;
    }
  }

  bool Carry(Request request, CaptureBuffer*& current, uint32_t& filled) {
    switch (request) {
      case Request::kStart: {
        {
          std::lock_guard guard(mutex);
          if (failed) return false;
        }
        // A prepared PCM may already be collecting (PulseAudio's plugin
        // records from the moment it prepares): start from a fresh stream so
        // that no sound from before the start comes through.
        Halt();
        startedAt = std::chrono::steady_clock::now();
        framesSinceStart = 0;
        std::lock_guard guard(mutex);
        if (failed) return false;
        running = true;
        return true;
      }
      case Request::kStop:
      case Request::kReset: {
        {
          std::lock_guard guard(mutex);
          running = false;
        }
        Halt();
        if (current != nullptr) {
          CaptureBuffer* partial = current;
          current = nullptr;
          partial->bytesRecorded = filled;
          onDone(*partial);
        }
        if (request == Request::kReset) {
          std::deque<CaptureBuffer*> queued;
          {
            std::lock_guard guard(mutex);
            queued.swap(queue);
          }
          for (CaptureBuffer* buffer : queued) {
            buffer->bytesRecorded = 0;
            onDone(*buffer);
          }
        }
        return true;
      }
      case Request::kQuit:
        snd_pcm_drop(pcm.get());
        return true;
      case Request::kNone:
        break;
    }
    return false;
  }

  PcmHandle pcm;
  const uint32_t frameBytes;
  const uint32_t samplesPerSec;
  const DoneHandler onDone;
  const FailureHandler onFailed;
  const PacingHandler onPaced;
  std::thread thread;
  // Capture thread only: when recording last started and what came since,
  // and whether holding reads back has been told.
  std::chrono::steady_clock::time_point startedAt;
  uint64_t framesSinceStart = 0;
  bool pacingTold = false;

  std::mutex mutex;  // guards everything below
  std::condition_variable wakeCondition;
  std::condition_variable doneCondition;
  std::deque<CaptureBuffer*> queue;
  bool running = false;
  bool failed = false;
  bool quitting = false;
  Request pending = Request::kNone;
  uint64_t requestSerial = 0;
  uint64_t doneSerial = 0;
  bool requestResult = false;
};

CaptureDevice::CaptureDevice() = default;

CaptureDevice::~CaptureDevice() { Close(); }

bool CaptureDevice::Open(const std::string& pcmName, const CaptureFormat& format,
                         DoneHandler onDone, FailureHandler onFailed, PacingHandler onPaced) {
  if (worker != nullptr || !onDone) return false;
  if (format.channels == 0 || format.samplesPerSec == 0 ||
      (format.bitsPerSample != 8 && format.bitsPerSample != 16)) {
    return false;
  }
  SilenceAlsaDiagnostics();
  snd_pcm_t* raw = nullptr;
  if (snd_pcm_open(&raw, pcmName.c_str(), SND_PCM_STREAM_CAPTURE, 0) < 0) {
    return false;
  }
  PcmHandle pcm(raw);
  if (!ConfigurePcm(pcm.get(), format)) return false;
  worker = std::make_unique<Worker>(std::move(pcm), format, std::move(onDone), std::move(onFailed),
                                    std::move(onPaced));
  worker->Launch();
  return true;
}

bool CaptureDevice::AddBuffer(CaptureBuffer* buffer) {
  return worker != nullptr && worker->AddBuffer(buffer);
}

bool CaptureDevice::Start() { return worker != nullptr && worker->Start(); }

bool CaptureDevice::Stop() { return worker != nullptr && worker->Stop(); }

bool CaptureDevice::Reset() { return worker != nullptr && worker->Reset(); }

bool CaptureDevice::Close() {
  if (worker == nullptr) return false;
  worker->Shutdown();
  worker.reset();
  return true;
}

bool CaptureDevice::Failed() const { return worker != nullptr && worker->Failed(); }

}  // namespace platform::audio
