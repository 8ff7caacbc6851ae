#include "capture/movie_writer.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include <QString>

#include "platform/codecs/compressor.h"
#include "resources/strings.h"
#include "sound/g711.h"

namespace glimmerbox {

using platform::FourCC;
using platform::kUncompressedCode;
namespace codecs = platform::codecs;

namespace {

uint16_t FormatTagFor(SampleType sampleType) {
  switch (sampleType) {
    case SampleType::kPcm8:
    case SampleType::kPcm16:
      return platform::kWaveFormatPcm;
    case SampleType::kMuLaw:
      return platform::kWaveFormatMuLaw;
    case SampleType::kALaw:
      return platform::kWaveFormatALaw;
  }
  return 0;  // a number that names no type
}

}  // namespace

// Until the settings name a compressor, frames are stored as they come.
MovieWriter::MovieWriter(NoticeSink& notices, CompressorChooser& chooser)
    : notices(notices), chooser(chooser) {
  SetCompressor(kUncompressedCode);
}

MovieWriter::~MovieWriter() {
  // A movie still open is finished as Close does it, so frames the compressor holds back are still
  // written.
  if (file) Close();
}

bool MovieWriter::Open(const std::string& fileName, bool withSound_,
                       const platform::BitmapInfoHeader& frameFormat, unsigned framesPerSecond,
                       int channels, int samplesPerSec, SampleType sampleType) {
  withSound = withSound_;
  {
    std::lock_guard guard(lock);
    this->fileName = fileName;
    failed = false;
    failedWith = 0;
    failureHandler = nullptr;
  }
  // A container that does not carry the chosen compressor is refused before
  // the file is touched, unless the user chooses one it carries.
  const platform::movie::Container container = platform::movie::ContainerForName(fileName);
  if (!platform::movie::CarriesVideo(container, compressor.code) &&
      !ChooseCarriedCompressor(container, frameFormat)) {
    return false;
  }
  int openError = 0;
  file = platform::movie::MovieFile::Create(fileName, writerOptions, &openError);
  if (!file) {
    ShowError(texts::Fill(texts::kMovieOpenFailed, fileName, texts::ReasonFor(openError)));
    return false;
  }
  // A stream refused here (a compressor that does not take the size) leaves
  // the file as it was found: nothing has been written to it yet.
  if (!CreateVideoStream(frameFormat, framesPerSecond)) {
    ShowError(texts::kVideoStreamFailed);
    Abandon();
    return false;
  }
  if (withSound && !CreateSoundStream(SoundFormat{channels, samplesPerSec, sampleType})) {
    ShowError(texts::kSoundStreamFailed);
    Abandon();
    return false;
  }
  // The headers go in now: a recording killed before its first packet (a
  // compressor holds the first frames back) leaves an empty movie, not an
  // empty file. Headers that do not fit count as the first failed write.
  std::lock_guard guard(lock);
  if (!file->Begin()) NoteFailure();
  return true;
}

void MovieWriter::SetFailureHandler(FailureHandler handler) {
  std::lock_guard guard(lock);
  failureHandler = std::move(handler);
}

bool MovieWriter::Failed() const {
  std::lock_guard guard(lock);
  return failed;
}

// Takes the lock itself, and std::mutex is not recursive, so a caller must have let go of it
// first. An errno of 0 selects the compression message.
std::string MovieWriter::FailureMessage(const char* text) const {
  std::lock_guard guard(lock);
  return texts::Fill(text, fileName,
                     failedWith != 0 ? texts::ReasonFor(failedWith) : texts::kCompressionFailed);
}

// Only the first failure of a movie gets past this check, which keeps the first errno and hands
// the handler out once. The error is read here, under the lock, before another write could change
// it.
MovieWriter::FailureHandler MovieWriter::NoteFailure() {
  if (failed) return nullptr;
  failed = true;
  failedWith = file ? file->LastError() : 0;
  return std::move(failureHandler);
}

bool MovieWriter::CreateVideoStream(const platform::BitmapInfoHeader& frameFormat,
                                    unsigned framesPerSecond) {
  std::lock_guard guard(lock);
  platform::movie::VideoStreamSpec spec;
  spec.compressor = compressor.code == kUncompressedCode
                        ? codecs::CompressOptions{kUncompressedCode}
                        : codecs::CompressOptionsFor(compressor);
  spec.frameFormat = frameFormat;
  spec.framesPerSecond = framesPerSecond;
  videoStream = file->CreateVideoStream(spec);
  if (videoStream == nullptr) return false;
  nextFrame = 0;
  this->framesPerSecond = framesPerSecond;
  return true;
}

bool MovieWriter::CreateSoundStream(const SoundFormat& format) {
  soundFormat = platform::WaveFormatEx{};
  soundFormat.wFormatTag = FormatTagFor(format.sampleType);
  // A sample type that names no format would give a stream no reader can play.
  if (soundFormat.wFormatTag == 0) return false;
  // G.711 where the container stores it; otherwise the 16-bit PCM it is made
  // from, which such a container compresses its own way.
  const bool companded = soundFormat.wFormatTag == platform::kWaveFormatMuLaw ||
                         soundFormat.wFormatTag == platform::kWaveFormatALaw;
  if (companded && !file->CarriesG711()) soundFormat.wFormatTag = platform::kWaveFormatPcm;
  soundFormat.nChannels = static_cast<uint16_t>(format.channels);
  soundFormat.nSamplesPerSec = static_cast<uint32_t>(format.samplesPerSec);
  soundFormat.wBitsPerSample =
      format.sampleType == SampleType::kPcm16 || (companded && !file->CarriesG711()) ? 16 : 8;
  soundFormat.nBlockAlign =
      static_cast<uint16_t>(soundFormat.nChannels * soundFormat.wBitsPerSample / 8);
  soundFormat.nAvgBytesPerSec = soundFormat.nBlockAlign * soundFormat.nSamplesPerSec;
  soundFormat.cbSize = 0;
  // A format without bytes per sample frame cannot be stored (and every block
  // write would divide by it).
  if (soundFormat.nBlockAlign == 0) return false;
  soundStream = file->CreateSoundStream(soundFormat);
  if (soundStream == nullptr) return false;
  nextSample = 0;
  return true;
}

template <typename Write>
bool MovieWriter::WriteVideo(Write&& write) {
  // Filled under the lock but called after it is released, since FailureMessage locks again and
  // would deadlock inside the block.
  FailureHandler tell;
  {
    std::lock_guard guard(lock);
    // A frame that arrives after its stream was released counts as handled, so a late writer does
    // not take the end of a movie for an error.
    if (videoStream == nullptr) return true;
    if (failed) return false;
    switch (write()) {
      case FrameWrite::kStored:
        ++nextFrame;
        return true;
      case FrameWrite::kLeftOut:
        // Neither counted nor marked as failed: the next stored frame takes this place in the
        // movie.
        return false;
      case FrameWrite::kFailed:
        tell = NoteFailure();
        break;
    }
  }
  if (tell) tell(FailureMessage(texts::kMovieWriteFailed));
  return false;
}

bool MovieWriter::WriteVideoFrame(const void* pixels, uint32_t byteCount) {
  return WriteVideo([&] {
    return videoStream->WriteFrame(pixels, byteCount) ? FrameWrite::kStored : FrameWrite::kFailed;
  });
}

bool MovieWriter::WriteTopDownFrame(const void* pixels, uint32_t byteCount,
                                    const platform::ChangedRows& changes) {
  return WriteVideo([&] {
    if (!videoStream->TakesTopDownFrames()) return FrameWrite::kLeftOut;
    return videoStream->WriteTopDownFrame(pixels, byteCount, changes) ? FrameWrite::kStored
                                                                      : FrameWrite::kFailed;
  });
}

bool MovieWriter::TakesTopDownFrames() const {
  std::lock_guard guard(lock);
  return videoStream != nullptr && videoStream->TakesTopDownFrames();
}

bool MovieWriter::WriteRepeatedFrame(const void* lastPixels, uint32_t byteCount) {
  return WriteVideo([&] {
    // Nothing to repeat yet: the movie goes on without this tick.
    if (nextFrame == 0 || (videoStream->RepeatNeedsLastFrame() && lastPixels == nullptr)) {
      return FrameWrite::kLeftOut;
    }
    // The stream knows the cheapest repeat its codec allows.
    return videoStream->WriteRepeat(lastPixels, byteCount) ? FrameWrite::kStored
                                                           : FrameWrite::kFailed;
  });
}

bool MovieWriter::RepeatsNeedLastFrame() const {
  std::lock_guard guard(lock);
  return videoStream != nullptr && videoStream->RepeatNeedsLastFrame();
}

// Follows the steps of WriteVideo: no stream counts as success, and the handler runs only once the
// lock is released.
bool MovieWriter::WriteSoundBlock(const void* samples, uint32_t byteCount) {
  FailureHandler tell;
  {
    std::lock_guard guard(lock);
    if (soundStream == nullptr) return true;
    if (failed) return false;
    if (WriteSoundLocked(samples, byteCount)) return true;
    tell = NoteFailure();
  }
  if (tell) tell(FailureMessage(texts::kMovieWriteFailed));
  return false;
}

bool MovieWriter::PadSoundToPicture() {
  int64_t missing = 0;
  bool eightBit = false;
  uint32_t channels = 0;
  {
    std::lock_guard guard(lock);
    if (soundStream == nullptr || failed || framesPerSecond == 0) return !failed;
    const int64_t pictureSamples =
        int64_t{nextFrame} * soundFormat.nSamplesPerSec / framesPerSecond;
    missing = pictureSamples - nextSample;
    eightBit =
        soundFormat.wFormatTag == platform::kWaveFormatPcm && soundFormat.wBitsPerSample == 8;
    channels = soundFormat.nChannels;
  }
  if (missing <= 0) return true;
  // Blocks in the form the recorder hands over: 8-bit PCM as stored (silence
  // is 128), everything else as 16-bit PCM (silence is 0).
  const uint32_t sampleBytes = eightBit ? 1 : 2;
  constexpr int64_t kBlockFrames = 4096;
  std::vector<uint8_t> silence(static_cast<size_t>(kBlockFrames) * channels * sampleBytes,
                               eightBit ? 0x80 : 0);
  while (missing > 0) {
    const int64_t frames = std::min(missing, kBlockFrames);
    if (!WriteSoundBlock(silence.data(), static_cast<uint32_t>(frames) * channels * sampleBytes)) {
      return false;
    }
    missing -= frames;
  }
  return true;
}

bool MovieWriter::WriteSoundLocked(const void* samples, uint32_t byteCount) {
  const uint16_t tag = soundFormat.wFormatTag;
  if (tag == platform::kWaveFormatMuLaw || tag == platform::kWaveFormatALaw) {
    const uint32_t n = byteCount / 2;
    // A block whose conversion buffer cannot be had is left out, like a failed write.
    std::unique_ptr<uint8_t[]> converted(new (std::nothrow) uint8_t[n == 0 ? 1 : n]);
    if (!converted) return false;
    const auto* pcm = static_cast<const int16_t*>(samples);
    if (tag == platform::kWaveFormatMuLaw) {
      EncodeMuLawBlock(pcm, converted.get(), static_cast<int>(n));
    } else {
      EncodeALawBlock(pcm, converted.get(), static_cast<int>(n));
    }
    const uint32_t frames = n / soundFormat.nBlockAlign;
    if (!soundStream->Write(converted.get(), n, frames)) return false;
    nextSample += static_cast<int32_t>(frames);
    return true;
  }
  const uint32_t frames = byteCount / soundFormat.nBlockAlign;
  if (!soundStream->Write(samples, byteCount, frames)) return false;
  nextSample += static_cast<int32_t>(frames);
  return true;
}

void MovieWriter::ReleaseVideoStreams() {
  std::lock_guard guard(lock);
  // The compressor's held-back frames go into the file before it closes.
  if (videoStream) videoStream->Finish();
  videoStream = nullptr;
}

void MovieWriter::ReleaseSoundStream() {
  std::lock_guard guard(lock);
  soundStream = nullptr;
}

bool MovieWriter::Close() {
  // Cleared before the streams are released, so a write that fails while the movie is closing no
  // longer calls the handler. Streams go before the file, since they write into it.
  SetFailureHandler(nullptr);
  ReleaseVideoStreams();
  if (withSound) ReleaseSoundStream();
  if (file) {
    file->Close();
    file.reset();
  }
  return true;
}

void MovieWriter::Abandon() {
  SetFailureHandler(nullptr);
  {
    std::lock_guard guard(lock);
    videoStream = nullptr;
    soundStream = nullptr;
  }
  // The file is given up with its streams: a compressor's held-back frames
  // no longer reach it.
  if (file) file->Discard();
  file.reset();
}

bool MovieWriter::ChooseCarriedCompressor(platform::movie::Container container,
                                          const platform::BitmapInfoHeader& frameFormat) {
  const char* extension = platform::movie::ExtensionOf(container);
  // Any compressor but uncompressed frames is one the user picked: refused
  // as it is. Uncompressed is where every user starts, so the compressors the
  // container takes are named and the choice offered.
  if (compressor.code != kUncompressedCode) {
    ShowError(
        texts::Fill(texts::kContainerRefusesCompressor, extension, compressor.code.ToString()));
    return false;
  }
  std::string carried;
  for (const codecs::CompressorInfo& info : codecs::InstalledCompressors()) {
    if (!platform::movie::CarriesVideo(container, info.code)) continue;
    if (!carried.empty()) carried += texts::kListSeparator;
    carried += QString::fromStdU16String(info.description).toStdString();
  }
  if (!notices.Ask(texts::Fill(texts::kContainerWantsCompressor, extension, carried))) {
    return false;
  }
  // A cancelled choice leaves the compressor as it was: nothing is recorded.
  return chooser.Choose(compressor, frameFormat, container) &&
         platform::movie::CarriesVideo(container, compressor.code);
}

bool MovieWriter::SetCompressor(FourCC code) {
  // The whole choice is replaced, options included, so SetCompressorOptions has to come after this
  // call. The choice is read when Open creates the video stream.
  compressor = codecs::CompressorChoice{};
  compressor.cbSize = 64;
  compressor.dwFlags = codecs::kCompVarsValid;
  compressor.fccType = codecs::kCompressorTypeVideo;
  compressor.code = code;
  if (code != kUncompressedCode) compressor.compressor = codecs::OpenCompressor(code);
  return true;
}

bool MovieWriter::TakeCompressor(FourCC& code) {
  // The code also stays in the choice, and CreateVideoStream decides by that code whether to
  // compress.
  code = compressor.code;
  compressor.compressor = nullptr;
  return true;
}

bool MovieWriter::ChooseCompressor(const platform::BitmapInfoHeader& frameFormat,
                                   platform::movie::Container container) {
  return chooser.Choose(compressor, frameFormat, container);
}

bool MovieWriter::GetCompressorName(std::u16string& name) {
  if (compressor.compressor == nullptr) {
    name = texts::kUncompressed;
    return true;
  }
  const codecs::CompressorInfo& info = *compressor.compressor;
  name = !info.description.empty() ? info.description : info.shortName;
  return true;
}

}  // namespace glimmerbox
