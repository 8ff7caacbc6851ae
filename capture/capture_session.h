#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "capture/frame_image.h"
#include "capture/frame_write_queue.h"
#include "capture/movie_writer.h"
#include "capture/preview_renderer.h"
#include "capture/screen_grabber.h"
#include "platform/timer/periodic_timer.h"
#include "sound/wave_recorder.h"

namespace glimmerbox {

class MeterCanvas;

// A still waiting for the next tick. The GUI thread writes the values and
// marks the request pending last; the tick takes the values after it sees the
// mark. The lock keeps a newer request from changing the name while the tick
// copies it.
struct StillRequest {
  std::mutex lock;
  std::string fileName;
  int imageType = 0;  // 0 BMP, 1 JPEG
  int jpegQuality = 0;
  std::atomic<bool> pending{false};
};

// The capture engine: grabs the screen under the capture window on a periodic
// timer, appends each frame to the movie, serves still requests and feeds the
// preview. All operations are called on the GUI thread.
class CaptureSession {
 public:
  CaptureSession();
  ~CaptureSession();
  CaptureSession(const CaptureSession&) = delete;
  CaptureSession& operator=(const CaptureSession&) = delete;

  bool StartRecording(const std::string& fileName, bool soundOn, unsigned framesPerSecond,
                      bool drawPointer, int channels, int samplesPerSec, int sampleType);
  bool PauseRecording();
  bool ResumeRecording();
  bool StopRecording();
  bool RequestStill(const std::string& fileName, int imageType, bool immediate, int jpegQuality,
                    bool drawPointer);

  bool AttachPreview(PreviewBox* previewBox, MeterCanvas* leftBar, MeterCanvas* rightBar);
  bool EnablePreview(bool on);
  bool RepaintPreview(int channels);
  bool SetCompressor(platform::FourCC code);
  bool TakeCompressor(platform::FourCC& code);
  bool ChooseCompressor();
  bool GetCompressorName(std::u16string& name);
  bool MoveCaptureWindow(int dx, int dy, int dWidth, int dHeight);

  CaptureWindow& captureWindow() { return grabber.window(); }
  void SetCompressorOptions(int32_t keyFrameEvery, int32_t dataRateKBps, int32_t quality) {
    movieWriter.SetCompressorOptions(keyFrameEvery, dataRateKBps, quality);
  }
  // A movie is being recorded or paused.
  bool MovieOpen() const { return movieWriter.IsOpen(); }
  // Figures for tools and tests: frames in the open movie, ticks started late.
  int32_t FramesWritten() const { return movieWriter.FramesWritten(); }
  uint64_t LateTicks() const { return timer.LateTickCount(); }
  size_t DeepestFrameBacklog() const { return frameQueue.DeepestBacklog(); }
  uint32_t frameInterval() const { return frameIntervalMs; }

 private:
  bool StartTicking();
  bool StopTicking();
  void Tick();
  void SaveStill(const std::string& fileName, int imageType, int jpegQuality);

  // Declared in the order of construction; torn down the other way round, the
  // timer first so that no tick outlives what it uses.
  MovieWriter movieWriter;
  FrameWriteQueue frameQueue{movieWriter};
  ScreenGrabber grabber;
  FrameImage currentFrame;
  PreviewRenderer previewRenderer;
  WaveRecorder recorder{movieWriter};
  uint32_t frameIntervalMs = 0;
  bool soundOn = false;
  // Set by each start and each still request, read by the ticks.
  std::atomic<bool> drawPointer{false};
  StillRequest stillRequest;
  platform::timer::PeriodicTimer timer;
};

}  // namespace glimmerbox
