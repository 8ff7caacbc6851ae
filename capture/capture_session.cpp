#include "capture/capture_session.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/files/new_files.h"
#include "resources/strings.h"
#include "still/bmp_writer.h"
#include "still/jpeg_writer.h"

namespace glimmerbox {

namespace {
constexpr unsigned kMinFramesPerSecond = 1;
constexpr unsigned kMaxFramesPerSecond = 60;
// Buffers made ahead beyond the two a writer that keeps up takes turns with:
// where the source makes them (X shared memory), the X server holds their
// pages, and this process maps them only once a late writer needs them.
constexpr int kPreparedSpares = 2;

bool HasFrameFormat(const platform::BitmapInfoHeader& format) {
  const bool knownDepth =
      format.biBitCount == 16 || format.biBitCount == 24 || format.biBitCount == 32;
  return knownDepth && format.biWidth > 0 && format.biHeight > 0;
}
}  // namespace

CaptureSession::CaptureSession(NoticeSink& notices, CompressorChooser& chooser, CaptureArea& area,
                               ScreenSource& screen)
    : notices(notices), movieWriter(notices, chooser), area(area), screen(screen) {
  recorder.SetLossHandler([this] { ReportSoundLost(texts::kSoundStopped); });
  recorder.SetPacingHandler([this] { ReportSoundPaced(); });
  recorder.SetSourceLossHandler([this](const std::string& source, bool atStart) {
    Report(RecordingFault::Kind::kSoundLost,
           texts::Fill(atStart ? texts::kSoundSourceMissing : texts::kSoundSourceLost, source),
           movieNumber.load(std::memory_order_acquire));
  });
}

CaptureSession::~CaptureSession() { timer.Stop(); }

bool CaptureSession::StartRecording(const MovieRequest& request) {
  const unsigned framesPerSecond = request.framesPerSecond;
  // A rate the interval cannot be computed from opens nothing.
  if (framesPerSecond < kMinFramesPerSecond || framesPerSecond > kMaxFramesPerSecond) {
    return false;
  }
  // The desktop may have to ask the user first; a refusal opens nothing.
  screen.SetFrameRate(framesPerSecond);
  std::string refusal;
  if (!screen.Prepare(refusal)) {
    if (!refusal.empty()) notices.Tell(refusal, NoticeIcon::kExclamation);
    return false;
  }
  soundOn = request.sound.has_value();
  drawPointer = request.drawPointer;
  frameIntervalMs = 1000 / framesPerSecond;
  this->framesPerSecond = framesPerSecond;
  frameQueue.SetFrameInterval(frameIntervalMs);
  area.LockSize();
  // Every thread that reports for this movie is quiet by now (the last one was
  // stopped and drained), so faults read from here on belong to the new one.
  const uint64_t movie = movieNumber.fetch_add(1, std::memory_order_acq_rel) + 1;
  soundLossTold = false;
  soundPacingTold = false;
  screenLossTold = false;
  // Without a device the movie is still recorded, with a silent sound stream,
  // and the user hears of it.
  const SoundFormat sound = request.sound.value_or(SoundFormat{});
  recorder.SetServerSources(request.soundSources);
  if (soundOn && !recorder.Open(sound.channels, sound.samplesPerSec, sound.sampleType)) {
    ReportSoundLost(texts::kSoundNotOpened);
  }

  // Learn the frame format from one grab.
  platform::BitmapInfoHeader frameFormat;
  screen.AcceptTopDownFrames(false);
  {
    FrameImage probe;
    screen.GrabFrame(probe, drawPointer);
    frameFormat = probe.header();
  }
  // A screen of fewer than 16 bits per pixel leaves the frame unfilled: there
  // is no format to describe the movie with, so nothing is opened.
  if (!HasFrameFormat(frameFormat)) {
    area.UnlockSize();
    if (soundOn) recorder.Close();
    notices.Tell(NoFrameFormatMessage(), NoticeIcon::kExclamation);
    return false;
  }
  if (movieWriter.Open(request.file, soundOn, frameFormat, framesPerSecond, sound.channels,
                       sound.samplesPerSec, sound.sampleType)) {
    // A compressor that converts every pixel reads the screen's rows as they
    // come, so the grab need not copy them into a frame of its own.
    topDownWelcome = movieWriter.TakesTopDownFrames();
    // The first frame is written before anything else runs: a file that
    // cannot take it (a full disk) fails the start and is not left behind.
    Tick(true);
    frameQueue.Drain();
    if (!movieWriter.Failed()) {
      // The frame the first timer tick grabs into, and a few for a writer
      // that falls behind, are made now rather than in a tick.
      PrepareFrames();
      movieWriter.SetFailureHandler([this, movie](const std::string& message) {
        Report(RecordingFault::Kind::kMovieStopped, message, movie);
      });
      StartTimer();
      StartSound();
      return true;
    }
    notices.Tell(movieWriter.FailureMessage(texts::kMovieStartFailed), NoticeIcon::kError);
    movieWriter.Abandon();
    frameQueue.ReleaseBuffers();
    previewRenderer.Clear();
  }
  area.UnlockSize();
  if (soundOn) recorder.Close();
  return false;
}

void CaptureSession::PrepareFrames() {
  screen.PrepareFrame(currentFrame);
  for (int i = 0; i < kPreparedSpares; ++i) {
    auto spare = std::make_unique<FrameImage>();
    screen.PrepareFrame(*spare);
    if (spare->pixels == nullptr) return;  // a source that makes nothing ahead
    frameQueue.AddSpare(std::move(spare));
  }
}

void CaptureSession::Report(RecordingFault::Kind kind, std::string message, uint64_t movie) {
  if (faultHandler) faultHandler(RecordingFault{kind, std::move(message), movie});
}

void CaptureSession::ReportSoundPaced() {
  if (!soundPacingTold.exchange(true)) {
    Report(RecordingFault::Kind::kSoundPaced, texts::kSoundTooFast,
           movieNumber.load(std::memory_order_acquire));
  }
}

void CaptureSession::ReportSoundLost(const char* text) {
  if (!soundLossTold.exchange(true)) {
    Report(RecordingFault::Kind::kSoundLost, text, movieNumber.load(std::memory_order_acquire));
  }
}

bool CaptureSession::StartTicking() {
  // The first frame is written the moment the user asks; the next one a full
  // interval later.
  Tick(true);
  frameQueue.Drain();
  return StartTimer();
}

bool CaptureSession::StartTimer() {
  // Ticks fall due at the movie's declared rate, k * 1000 / fps ms from the
  // start: a rounded-down interval would give more frames than the header's
  // rate plays back, and the picture would run ahead of the sound.
  return timer.StartAtRate(framesPerSecond, [this] { Tick(false); });
}

bool CaptureSession::StopTicking() {
  if (!timer.Stop()) return false;
  // Paused or stopped, every frame grabbed so far is in the movie.
  frameQueue.Drain();
  previewRenderer.Clear();
  return true;
}

void CaptureSession::Tick(bool firstOfRun) {
  // The first frame of a start or resume has no frame before it in this run
  // to repeat, and a still is cut from a frame read for it.
  const bool stillPending = stillRequest.pending.load(std::memory_order_acquire);
  // A preview box that was switched on, cleared or resized needs a frame too.
  // Every compressor puts a frame out before the next goes in, so a repeat
  // never waits behind frames held inside it.
  const bool mustRead = firstOfRun || stillPending || previewRenderer.NeedsFrame();
  GrabResult grabbed = GrabResult::kFilled;
  // Stills are cut from bottom-up frames.
  screen.AcceptTopDownFrames(topDownWelcome && !stillPending);
  if (mustRead) {
    screen.GrabFrame(currentFrame, drawPointer);
  } else {
    grabbed = screen.GrabChangedFrame(currentFrame, drawPointer);
  }
  // A screen that can no longer be read ends the movie as the stop button
  // does; until the stop arrives the last picture is repeated.
  if (screen.Lost() && !screenLossTold.exchange(true)) {
    Report(RecordingFault::Kind::kMovieStopped, texts::kScreenShareEnded,
           movieNumber.load(std::memory_order_acquire));
  }
  if (grabbed == GrabResult::kUnchanged) {
    // Nothing under the hole changed: the movie gets the previous frame again
    // and the preview keeps showing it.
    previewRenderer.KeepPicture();
    framesGrabbed.fetch_add(1, std::memory_order_relaxed);
    framesRepeated.fetch_add(1, std::memory_order_relaxed);
    frameQueue.SubmitRepeat();
    return;
  }
  if (stillPending) {
    std::string fileName;
    ImageType imageType;
    int jpegQuality;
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
  framesGrabbed.fetch_add(1, std::memory_order_relaxed);
  frameQueue.Submit(currentFrame);
}

void CaptureSession::SaveStill(const std::string& fileName, ImageType imageType, int jpegQuality) {
  if (currentFrame.pixels == nullptr) return;
  // Written under a name of its own and renamed when whole: a still that
  // fails half-way leaves nothing, and an older file of the name stays. The
  // temporary file is made new (O_EXCL, O_NOFOLLOW): whatever was planted at
  // its name, a link, a FIFO, is never opened. A name that is itself no
  // regular file (a folder, a FIFO) is refused without being opened.
  const auto refuse = [&](int reason) {
    Report(RecordingFault::Kind::kStillNotSaved,
           texts::Fill(texts::kStillWriteFailed, fileName, texts::ReasonFor(reason)),
           movieNumber.load(std::memory_order_acquire));
  };
  if (const int reason = platform::files::ReasonNotRegular(fileName); reason != 0) {
    refuse(reason);
    return;
  }
  std::filesystem::path partName;
  int createError = 0;
  const int fd = platform::files::CreateTemporaryBeside(fileName, &partName, &createError);
  if (fd < 0) {
    refuse(createError);
    return;
  }
  errno = 0;
  bool saved = false;
  switch (imageType) {
    case ImageType::kBmp:
      saved = WriteBmpToDescriptor(&currentFrame.header(), currentFrame.pixels, fd);
      break;
    case ImageType::kJpeg:
      saved = WriteJpegToDescriptor(&currentFrame.header(), currentFrame.pixels, jpegQuality, fd);
      break;
    default:
      ::close(fd);  // a number that names no format saves nothing
      ::unlink(partName.c_str());
      return;
  }
  if (saved && std::rename(partName.c_str(), fileName.c_str()) == 0) return;
  const int reason = errno;
  ::unlink(partName.c_str());
  refuse(reason);
}

void CaptureSession::PauseRecording() {
  StopTicking();
  if (soundOn) recorder.Stop();
  KeepSoundWithPicture();
}

void CaptureSession::KeepSoundWithPicture() {
  // A device that was lost gives no more sound; the movie's sound ends there.
  if (soundOn && recorder.IsOpen() && !soundLossTold.load()) movieWriter.PadSoundToPicture();
}

void CaptureSession::ResumeRecording() {
  StartTicking();
  StartSound();
}

void CaptureSession::StartSound() {
  if (soundOn && recorder.IsOpen() && !recorder.Start()) {
    ReportSoundLost(texts::kSoundStopped);
  }
}

void CaptureSession::StopRecording() {
  StopTicking();
  if (soundOn) recorder.Stop();
  area.UnlockSize();
  if (soundOn) recorder.Close();
  movieWriter.Close();
  frameQueue.ReleaseBuffers();
  topDownWelcome = false;
}

bool CaptureSession::RequestStill(const std::string& fileName, ImageType imageType, bool immediate,
                                  int jpegQuality, bool drawPointer_) {
  drawPointer = drawPointer_;
  if (immediate) {
    std::string refusal;
    if (!screen.Prepare(refusal)) {
      if (!refusal.empty()) notices.Tell(refusal, NoticeIcon::kExclamation);
      return false;
    }
    screen.AcceptTopDownFrames(false);
    screen.GrabFrame(currentFrame, drawPointer);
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

void CaptureSession::AttachPreview(PreviewPicture* previewBox, MeterCanvas* leftBar,
                                   MeterCanvas* rightBar) {
  previewRenderer.SetWindow(previewBox);
  recorder.AttachMeterWindows(leftBar, rightBar);
}

void CaptureSession::EnablePreview(bool on) {
  previewRenderer.SetEnabled(on);
  recorder.EnableMeters(on);
}

void CaptureSession::RepaintPreview(int channels) {
  previewRenderer.Clear();
  recorder.RedrawMeters(channels);
}

bool CaptureSession::SetCompressor(platform::FourCC code) {
  return movieWriter.SetCompressor(code);
}

bool CaptureSession::TakeCompressor(platform::FourCC& code) {
  return movieWriter.TakeCompressor(code);
}

bool CaptureSession::ChooseCompressor(platform::movie::Container container) {
  platform::BitmapInfoHeader frameFormat;
  screen.AcceptTopDownFrames(false);
  {
    FrameImage probe;
    screen.GrabFrame(probe, false);
    frameFormat = probe.header();
  }
  return movieWriter.ChooseCompressor(frameFormat, container);
}

bool CaptureSession::GetCompressorName(std::u16string& name) {
  return movieWriter.GetCompressorName(name);
}

bool CaptureSession::MoveCaptureWindow(int dx, int dy, int dWidth, int dHeight) {
  return area.MoveBy(dx, dy, dWidth, dHeight);
}

}  // namespace glimmerbox
