#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "capture/compressor_chooser.h"
#include "platform/codecs/compressor_choice.h"
#include "platform/formats/bitmap_info.h"
#include "platform/formats/fourcc.h"
#include "platform/formats/wave_format.h"
#include "platform/movie/movie_file.h"
#include "sound/sound_block_sink.h"
#include "sound/sound_format.h"
#include "still/notice_sink.h"

namespace glimmerbox {

// Turns grabbed frames and recorded sound blocks into one movie, in the
// container its name picks (platform::movie::MovieFile), and keeps
// the user's compressor choice between movies. The first frame or block the
// file refuses ends the movie's writing: later ones are refused without
// touching the file, so that it stays whole up to the failure, and the failure
// handler hears of it once, on the thread whose write failed.
//
// Threads: WriteVideoFrame, WriteTopDownFrame, WriteRepeatedFrame and
// RepeatsNeedLastFrame come from the frame writer thread and
// WriteSoundBlock from the sound thread; Failed, FailureMessage and
// FramesWritten from any thread; every other operation from the GUI thread.
// `lock` serialises stream creation, every write and the release of each
// stream, so a late frame or block either completes before its stream goes
// or finds it gone. `notices` hears of a movie that cannot be opened (GUI
// thread); `chooser` lets the user pick the compressor. Both must outlive
// the writer.
class MovieWriter : public SoundBlockSink {
 public:
  MovieWriter(NoticeSink& notices, CompressorChooser& chooser);
  ~MovieWriter() override;
  MovieWriter(const MovieWriter&) = delete;
  MovieWriter& operator=(const MovieWriter&) = delete;

  bool Open(const std::string& fileName, bool withSound,
            const platform::BitmapInfoHeader& frameFormat, unsigned framesPerSecond, int channels,
            int samplesPerSec, SampleType sampleType);
  bool WriteVideoFrame(const void* pixels, uint32_t byteCount);
  // As WriteVideoFrame, for a frame of the movie's size in 32-bit rows that
  // come top row first, their fourth bytes undefined. Only a movie whose
  // compressor converts every pixel, or an uncompressed 32-bit one, takes it
  // (TakesTopDownFrames); others leave the frame out, without failing.
  // `changes`: which rows differ from an earlier frame, so that only those
  // are converted again. Uncompressed, the rows go to the file bottom-up
  // from where they lie, the fourth bytes set on the way.
  bool WriteTopDownFrame(const void* pixels, uint32_t byteCount,
                         const platform::ChangedRows& changes);
  // Whether the open movie takes top-down frames.
  bool TakesTopDownFrames() const;
  // Stores the frame before once more, as the next frame. `lastPixels` are the
  // pixels last given to WriteVideoFrame or WriteTopDownFrame, needed only where
  // RepeatsNeedLastFrame() says so; null otherwise. A movie without a frame
  // yet has nothing to repeat: false, and the movie goes on.
  bool WriteRepeatedFrame(const void* lastPixels, uint32_t byteCount);
  // Whether WriteRepeatedFrame needs the last frame's pixels.
  bool RepeatsNeedLastFrame() const;
  bool WriteSoundBlock(const void* samples, uint32_t byteCount) override;
  // Makes the sound as long as the picture with silence where it is shorter
  // (a restarted device loses what it held and what it takes to start again,
  // while frames keep their time): called at each pause, so the two streams
  // never drift apart across pauses. Only while no sound
  // block and no frame is on its way (the device stopped, the frames
  // drained). True when nothing was missing or the silence went in.
  bool PadSoundToPicture();
  bool Close();
  // Gives up a movie whose start failed: the file goes away when Open made
  // it, an existing file is left as it was if nothing reached it.
  void Abandon();

  // Told once per movie, with the message for the user, when a write fails.
  // Set it once the start has succeeded; a failed start is reported by the
  // caller. Cleared by Close and Abandon.
  using FailureHandler = std::function<void(const std::string& message)>;
  void SetFailureHandler(FailureHandler handler);
  // A write failed since Open; the message says which file and why.
  bool Failed() const;
  std::string FailureMessage(const char* text) const;

  bool SetCompressor(platform::FourCC code);
  bool TakeCompressor(platform::FourCC& code);
  // Lets the user choose among the compressors `container` carries.
  bool ChooseCompressor(const platform::BitmapInfoHeader& frameFormat,
                        platform::movie::Container container = platform::movie::Container::kAvi);
  bool GetCompressorName(std::u16string& name);
  // Sets what the choice dialog would beside the compressor. For tools without a dialog.
  void SetCompressorOptions(const platform::codecs::CompressorOptions& options) {
    compressor.options = options;
  }

  bool IsOpen() const { return file != nullptr; }
  // Frames in the open movie so far (read on the GUI thread for progress).
  int32_t FramesWritten() const {
    std::lock_guard guard(lock);
    return nextFrame;
  }

  // Lets tests cross many RIFF parts with small files.
  void SetWriterOptions(const platform::movie::MovieFileOptions& options) {
    writerOptions = options;
  }

 private:
  bool CreateVideoStream(const platform::BitmapInfoHeader& frameFormat, unsigned framesPerSecond);
  bool CreateSoundStream(const SoundFormat& format);
  void ReleaseVideoStreams();
  void ReleaseSoundStream();
  // Called with `lock` held after a write failed; the handler is returned to
  // be called once the lock is let go.
  FailureHandler NoteFailure();
  bool WriteSoundLocked(const void* samples, uint32_t byteCount);
  // What one video write did: stored a frame, left it out without harm, or failed.
  enum class FrameWrite { kStored, kLeftOut, kFailed };
  // Runs `write` under `lock` for the open movie's next frame: counts a stored
  // frame, and tells of a failure once the lock is let go. True without
  // writing when there is no video stream; false once the movie has failed.
  template <typename Write>
  bool WriteVideo(Write&& write);

  // Offers the user the compressors `container` carries in place of one it
  // does not; whether the movie now has one it carries.
  bool ChooseCarriedCompressor(platform::movie::Container container,
                               const platform::BitmapInfoHeader& frameFormat);
  void ShowError(const std::string& text) { notices.Tell(text, NoticeIcon::kError); }

  NoticeSink& notices;
  CompressorChooser& chooser;

  // The GUI thread's own.
  platform::codecs::CompressorChoice compressor;
  platform::movie::MovieFileOptions writerOptions;
  bool withSound = false;
  // Opened and closed on the GUI thread while no stream exists; written to
  // only under `lock`.
  std::unique_ptr<platform::movie::MovieFile> file;
  // Set on the GUI thread before the sound stream exists, read under `lock`.
  platform::WaveFormatEx soundFormat{};

  // Guards every field below: the streams and how far each has got, which the
  // frame writer, the sound thread and the GUI thread (making and releasing
  // them) share, and the failure state.
  mutable std::mutex lock;
  platform::movie::MovieVideoStream* videoStream = nullptr;  // owned by `file`
  int32_t nextFrame = 0;
  platform::movie::MovieSoundStream* soundStream = nullptr;  // owned by `file`
  int32_t nextSample = 0;
  unsigned framesPerSecond = 0;  // of the video stream
  std::string fileName;
  bool failed = false;
  int failedWith = 0;  // errno of the failed write, 0 for a compressor error
  FailureHandler failureHandler;
};

}  // namespace glimmerbox
