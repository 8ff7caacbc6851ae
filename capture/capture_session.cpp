#include "capture/capture_session.h"

#include "still/bmp_writer.h"
#include "still/jpeg_writer.h"

namespace glimmerbox {

namespace {
constexpr unsigned kMinFramesPerSecond = 1;
constexpr unsigned kMaxFramesPerSecond = 60;
}  // namespace

CaptureSession::CaptureSession() = default;

CaptureSession::~CaptureSession() { timer.Stop(); }

bool CaptureSession::StartRecording(const std::string& fileName, bool soundOn_,
                                    unsigned framesPerSecond, bool drawPointer_, int channels,
                                    int samplesPerSec, int sampleType) {
  // A rate the interval cannot be computed from opens nothing.
  if (framesPerSecond < kMinFramesPerSecond || framesPerSecond > kMaxFramesPerSecond) {
    return false;
  }
  soundOn = soundOn_;
  drawPointer = drawPointer_;
  frameIntervalMs = 1000 / framesPerSecond;
  frameQueue.SetFrameInterval(frameIntervalMs);
  grabber.LockSize();
  if (soundOn) recorder.Open(channels, samplesPerSec, sampleType);

  // Learn the frame format from one grab.
  platform::BitmapInfoHeader frameFormat;
  {
    FrameImage probe;
    grabber.GrabFrame(probe, drawPointer);
    frameFormat = probe.header();
  }
  if (movieWriter.Open(fileName, soundOn, frameFormat, framesPerSecond, channels, samplesPerSec,
                       sampleType)) {
    StartTicking();
    if (soundOn) recorder.Start();
    return true;
  }
  grabber.UnlockSize();
  if (soundOn) recorder.Close();
  return false;
}

bool CaptureSession::StartTicking() {
  // The first frame is written the moment the user asks; the next one a full
  // interval later.
  Tick();
  frameQueue.Drain();
  return timer.Start(frameIntervalMs, [this] { Tick(); });
}

bool CaptureSession::StopTicking() {
  if (!timer.Stop()) return false;
  // Paused or stopped, every frame grabbed so far is in the movie.
  frameQueue.Drain();
  previewRenderer.Clear();
  return true;
}

void CaptureSession::Tick() {
  grabber.GrabFrame(currentFrame, drawPointer);
  if (stillRequest.pending.load(std::memory_order_acquire)) {
    std::string fileName;
    int imageType, jpegQuality;
    {
      std::lock_guard guard(stillRequest.lock);
      fileName = stillRequest.fileName;
      imageType = stillRequest.imageType;
      jpegQuality = stillRequest.jpegQuality;
      stillRequest.pending.store(false, std::memory_order_release);
    }
    SaveStill(fileName, imageType, jpegQuality);
  }
  previewRenderer.Draw(currentFrame.pixels, currentFrame.header());
  // Last, as the frame's pixels leave with it: the writer thread puts them in
  // the movie while the next interval runs.
  frameQueue.Submit(currentFrame);
}

void CaptureSession::SaveStill(const std::string& fileName, int imageType, int jpegQuality) {
  if (currentFrame.pixels == nullptr) return;
  if (imageType == 0) {
    WriteBmpFile(&currentFrame.header(), currentFrame.pixels, fileName.c_str());
  } else if (imageType == 1) {
    WriteJpegFile(&currentFrame.header(), currentFrame.pixels, jpegQuality, fileName.c_str());
  }
}

bool CaptureSession::PauseRecording() {
  StopTicking();
  if (soundOn) recorder.Stop();
  return true;
}

bool CaptureSession::ResumeRecording() {
  StartTicking();
  if (soundOn) recorder.Start();
  return true;
}

bool CaptureSession::StopRecording() {
  StopTicking();
  if (soundOn) recorder.Stop();
  grabber.UnlockSize();
  if (soundOn) recorder.Close();
  movieWriter.Close();
  frameQueue.ReleaseBuffers();
  return true;
}

bool CaptureSession::RequestStill(const std::string& fileName, int imageType, bool immediate,
                                  int jpegQuality, bool drawPointer_) {
  drawPointer = drawPointer_;
  if (immediate) {
    grabber.GrabFrame(currentFrame, drawPointer);
    SaveStill(fileName, imageType, jpegQuality);
    previewRenderer.Draw(currentFrame.pixels, currentFrame.header());
    // A request left over from before a pause is dropped.
    stillRequest.pending.store(false, std::memory_order_release);
    return true;
  }
  std::lock_guard guard(stillRequest.lock);
  stillRequest.fileName = fileName;
  stillRequest.imageType = imageType;
  stillRequest.jpegQuality = jpegQuality;
  stillRequest.pending.store(true, std::memory_order_release);
  return true;
}

bool CaptureSession::AttachPreview(PreviewBox* previewBox, MeterCanvas* leftBar,
                                   MeterCanvas* rightBar) {
  previewRenderer.SetWindow(previewBox);
  recorder.AttachMeterWindows(leftBar, rightBar);
  return true;
}

bool CaptureSession::EnablePreview(bool on) {
  previewRenderer.SetEnabled(on);
  recorder.EnableMeters(on);
  return true;
}

bool CaptureSession::RepaintPreview(int channels) {
  previewRenderer.Clear();
  recorder.RedrawMeters(channels);
  return true;
}

bool CaptureSession::SetCompressor(platform::FourCC code) {
  return movieWriter.SetCompressor(code);
}

bool CaptureSession::TakeCompressor(platform::FourCC& code) {
  return movieWriter.TakeCompressor(code);
}

bool CaptureSession::ChooseCompressor() {
  platform::BitmapInfoHeader frameFormat;
  {
    FrameImage probe;
    grabber.GrabFrame(probe, false);
    frameFormat = probe.header();
  }
  return movieWriter.ChooseCompressor(frameFormat);
}

bool CaptureSession::GetCompressorName(std::u16string& name) {
  return movieWriter.GetCompressorName(name);
}

bool CaptureSession::MoveCaptureWindow(int dx, int dy, int dWidth, int dHeight) {
  return grabber.MoveBy(dx, dy, dWidth, dHeight);
}

}  // namespace glimmerbox
