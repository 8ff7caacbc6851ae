#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "capture/capture_area.h"
#include "capture/frame_image.h"
#include "capture/frame_write_queue.h"
#include "capture/movie_request.h"
#include "capture/movie_writer.h"
#include "capture/preview_renderer.h"
#include "capture/screen_source.h"
#include "platform/timer/periodic_timer.h"
#include "sound/sound_format.h"
#include "sound/wave_recorder.h"
#include "still/image_type.h"

namespace glimmerbox {

class MeterCanvas;

// A still waiting for the next tick. The GUI thread writes the values and
// marks the request pending last (release); the timer thread's tick takes the
// values after it sees the mark (acquire) and clears it.
struct StillRequest {
  // Guards the three values: a newer request must not change the name while
  // the tick copies it.
  std::mutex lock;
  std::string fileName;
  ImageType imageType = ImageType::kBmp;
  int jpegQuality = 0;
  std::atomic<bool> pending{false};
};

// Something the user must hear of that happened while recording.
struct RecordingFault {
  enum class Kind {
    kMovieStopped,   // a write failed: the movie must be stopped as by the stop button
    kStillNotSaved,  // a still could not be written; nothing of it is left
    kSoundLost,      // no sound could be had; the movie goes on without it
    kSoundPaced,     // the sound device is faster than real time; its sound is made up
  };
  Kind kind;
  std::string message;  // for the user, naming the file and the reason
  // The movie the fault belongs to: a fault handed over to the GUI thread
  // after that movie was stopped must not stop the next one.
  uint64_t movie = 0;
};

// The capture engine: grabs the screen under the capture window on a periodic
// timer, appends each frame to the movie, serves still requests and feeds the
// preview.
//
// Threads: every operation is called on the GUI thread. Ticks run on the timer
// thread, except the first one of each start and resume, which runs on the GUI
// thread before the timer starts. The fault handler is called on whichever
// thread met the fault (frame writer, sound, timer or GUI thread); it hands
// the fault over to the GUI thread itself.
// A start that is refused is told to `notices`; `chooser` lets the user pick
// the compressor; `area` is the capture window whose hole is recorded and
// `screen` reads the picture under it. All four must outlive the session.
class CaptureSession {
 public:
  CaptureSession(NoticeSink& notices, CompressorChooser& chooser, CaptureArea& area,
                 ScreenSource& screen);
  ~CaptureSession();
  CaptureSession(const CaptureSession&) = delete;
  CaptureSession& operator=(const CaptureSession&) = delete;

  bool StartRecording(const MovieRequest& request);
  // Pausing leaves the paused time out of both streams; the sound is made as
  // long as the picture at each pause, so pauses add no drift.
  void PauseRecording();
  void ResumeRecording();
  void StopRecording();
  bool RequestStill(const std::string& fileName, ImageType imageType, bool immediate,
                    int jpegQuality, bool drawPointer);

  using FaultHandler = std::function<void(const RecordingFault&)>;
  // Set before recording; each fault is reported at most once per movie.
  void SetFaultHandler(FaultHandler handler) { faultHandler = std::move(handler); }

  void AttachPreview(PreviewPicture* previewBox, MeterCanvas* leftBar, MeterCanvas* rightBar);
  void EnablePreview(bool on);
  void RepaintPreview(int channels);
  bool SetCompressor(platform::FourCC code);
  bool TakeCompressor(platform::FourCC& code);
  // The next movie's container: the compressors offered are those it carries.
  bool ChooseCompressor(platform::movie::Container container = platform::movie::Container::kAvi);
  bool GetCompressorName(std::u16string& name);
  bool MoveCaptureWindow(int dx, int dy, int dWidth, int dHeight);

  void SetCompressorOptions(const platform::codecs::CompressorOptions& options) {
    movieWriter.SetCompressorOptions(options);
  }
  // A movie is being recorded or paused.
  bool MovieOpen() const { return movieWriter.IsOpen(); }
  // The fault's movie is the one still open (GUI thread).
  bool IsCurrentMovie(uint64_t movie) const {
    return MovieOpen() && movie == movieNumber.load(std::memory_order_acquire);
  }
  // Figures for tools and tests: frames in the open movie, ticks started late.
  int32_t FramesWritten() const { return movieWriter.FramesWritten(); }
  uint64_t LateTicks() const { return timer.LateTickCount(); }
  size_t DeepestFrameBacklog() const { return frameQueue.DeepestBacklog(); }
  // Frames handed to the movie since the session was made, and how many of
  // them repeat the frame before because nothing under the hole changed.
  uint64_t FramesGrabbed() const { return framesGrabbed.load(std::memory_order_relaxed); }
  uint64_t FramesRepeated() const { return framesRepeated.load(std::memory_order_relaxed); }
  uint32_t FrameInterval() const { return frameIntervalMs; }

 private:
  bool StartTicking();
  // Has the source make the next frame's memory, and a few spares, ahead.
  void PrepareFrames();
  bool StartTimer();
  void StartSound();
  // Fills the sound up to the picture's length once both have stopped (a pause).
  void KeepSoundWithPicture();
  bool StopTicking();
  // `firstOfRun`: the first tick of a start or resume, which always reads the screen.
  void Tick(bool firstOfRun);
  void SaveStill(const std::string& fileName, ImageType imageType, int jpegQuality);
  void Report(RecordingFault::Kind kind, std::string message, uint64_t movie);
  // Tells of lost sound once per movie, from whichever thread found it.
  void ReportSoundLost(const char* text);
  // Tells once per movie that the sound device had to be held to the clock.
  void ReportSoundPaced();

  // Declared in the order of construction; torn down the other way round, the
  // timer first so that no tick outlives what it uses.
  NoticeSink& notices;
  MovieWriter movieWriter;
  FrameWriteQueue frameQueue{movieWriter};
  CaptureArea& area;
  ScreenSource& screen;
  // The ticking thread's own (timer or GUI, never both at once).
  FrameImage currentFrame;
  PreviewRenderer previewRenderer;
  WaveRecorder recorder{movieWriter};
  // Written on the GUI thread while no tick runs.
  uint32_t frameIntervalMs = 0;
  unsigned framesPerSecond = 1;
  bool soundOn = false;
  bool topDownWelcome = false;  // the movie's compressor takes frames as the screen has them
  // Set by each start and each still request, read by the ticks.
  std::atomic<bool> drawPointer{false};
  StillRequest stillRequest;
  FaultHandler faultHandler;  // set on the GUI thread before recording
  // The first thread to find the sound lost tells of it.
  std::atomic<bool> soundLossTold{false};
  std::atomic<bool> soundPacingTold{false};
  std::atomic<bool> screenLossTold{false};
  // Counts the movies started; each fault carries the number of its own.
  std::atomic<uint64_t> movieNumber{0};
  std::atomic<uint64_t> framesGrabbed{0};
  std::atomic<uint64_t> framesRepeated{0};
  platform::timer::PeriodicTimer timer;
};

}  // namespace glimmerbox
