#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::audio {

// Linear PCM as the device records it: 8-bit unsigned or 16-bit signed
// little-endian samples, interleaved by channel.
struct CaptureFormat {
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint16_t bitsPerSample = 0;
};

// One buffer that the device fills. The caller owns the memory and keeps it
// alive while the buffer is queued or being handed back.
struct CaptureBuffer {
  uint8_t* data = nullptr;
  uint32_t length = 0;         // bytes the device may fill
  uint32_t bytesRecorded = 0;  // set by the device when it hands the buffer back
  uintptr_t user = 0;          // the caller's own tag
};

// The PCM that capture opens unless told otherwise: $GLIMMERBOX_CAPTURE_PCM,
// else ALSA's "default" (which a desktop routes to PulseAudio or PipeWire).
std::string DefaultCapturePcm();

// Records from an ALSA PCM into a queue of caller-owned buffers, in the manner
// of a wave input device: a capture thread takes the first queued buffer,
// fills it with blocking reads and hands it to the done handler, which runs
// on that thread and may queue buffers again. All reads happen on the capture
// thread; the control operations post a request to it and wait until it has
// been carried out (at most the read in progress, one block), so when they
// return no done handler is running.
//
// Threads: Open, Start, Stop, Reset and Close come from one controlling thread
// (the GUI thread in the program) and never from a handler; AddBuffer and
// Failed from any thread. The handlers run on the capture thread.
class CaptureDevice {
 public:
  using DoneHandler = std::function<void(CaptureBuffer&)>;
  // Called once on the capture thread when the device fails for good.
  using FailureHandler = std::function<void()>;
  // Called on the capture thread the first time after opening that the PCM
  // delivers faster than real time and its reads are held back to the clock.
  using PacingHandler = std::function<void()>;

  CaptureDevice();
  ~CaptureDevice();  // closes the device
  CaptureDevice(const CaptureDevice&) = delete;
  CaptureDevice& operator=(const CaptureDevice&) = delete;

  // Opens the PCM in the given format with 40 ms periods and a 1.2 s buffer
  // and starts the capture thread. The device is left stopped. A PCM that
  // delivers faster than real time (ALSA's "null") is held to real time.
  bool Open(const std::string& pcmName, const CaptureFormat& format, DoneHandler onDone,
            FailureHandler onFailed = {}, PacingHandler onPaced = {});
  // Appends a buffer to the queue; callable from any thread, the done handler included.
  bool AddBuffer(CaptureBuffer* buffer);
  // Starts recording into the queued buffers.
  bool Start();
  // Stops recording. The block being read is completed and handed back
  // first; queued buffers stay queued, and whatever the PCM collected beyond
  // it is dropped.
  bool Stop();
  // Stops as Stop does and hands every queued buffer back, in order, with
  // nothing recorded.
  bool Reset();
  // Ends the capture thread and closes the PCM. Buffers still queued are
  // forgotten, never handed back; call Reset first to get them back.
  bool Close();

  bool IsOpen() const { return worker != nullptr; }
  // True once an overrun could not be recovered: the device delivers nothing
  // more until it is closed.
  bool Failed() const;

  // How far ahead of the clock a PCM may deliver before reads wait for it.
  static constexpr int kAheadAllowedMs = 300;

 private:
  class Worker;
  std::unique_ptr<Worker> worker;
};

}  // namespace platform::audio
