#include "capture/movie_writer.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "platform/codecs/compressing_stream.h"
#include "platform/screen/pixel_rows.h"
#include "resources/strings.h"
#include "sound/g711.h"

namespace glimmerbox {

using platform::FourCC;
using platform::kUncompressedCode;
namespace avi = platform::avi;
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

// 32-bit pixels as the movie stores them: the unused byte 0xFF, as a grab
// converted to bottom-up rows has it. Copies whole pixels; a row piece and
// every slice of one start on a pixel.
void CopyOpaquePixels(uint8_t* to, const uint8_t* from, size_t bytes) {
  platform::screen::ConvertRow(platform::screen::SourceLayout::kBgrx32, from, to,
                               static_cast<int>(bytes / 4));
}

}  // namespace

// Until the settings name a compressor, frames are stored as they come.
MovieWriter::MovieWriter(NoticeSink& notices, CompressorChooser& chooser)
    : notices(notices), chooser(chooser) {
  SetCompressor(kUncompressedCode);
}

MovieWriter::~MovieWriter() {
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
  int openError = 0;
  file = avi::AviFile::Create(fileName, writerOptions, &openError);
  if (!file) {
    ShowError(texts::Fill(texts::kMovieOpenFailed, fileName, texts::ReasonFor(openError)));
    return false;
  }
  // A stream refused here (a compressor that does not take the size) leaves
  // the file as it was found: nothing has been written to it yet.
  if (!CreateVideoStream(frameFormat, framesPerSecond)) {
    ShowError("ビデオストリームのオープンに失敗しました。");
    Abandon();
    return false;
  }
  if (withSound && !CreateSoundStream(SoundFormat{channels, samplesPerSec, sampleType})) {
    ShowError("オーディオストリームのオープンに失敗しました。");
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

std::string MovieWriter::FailureMessage(const char* text) const {
  std::lock_guard guard(lock);
  return texts::Fill(text, fileName,
                     failedWith != 0 ? texts::ReasonFor(failedWith) : texts::kCompressionFailed);
}

MovieWriter::FailureHandler MovieWriter::NoteFailure() {
  if (failed) return nullptr;
  failed = true;
  failedWith = file ? file->LastError() : 0;
  return std::move(failureHandler);
}

bool MovieWriter::CreateVideoStream(const platform::BitmapInfoHeader& frameFormat,
                                    unsigned framesPerSecond) {
  std::lock_guard guard(lock);
  avi::StreamInfo header;
  header.fccType = avi::kStreamTypeVideo;
  header.fccHandler = compressor.code;
  header.dwScale = 1;
  header.dwRate = framesPerSecond;
  header.dwQuality = -1;
  header.rcRight = static_cast<int16_t>(frameFormat.biWidth);
  header.rcBottom = static_cast<int16_t>(frameFormat.biHeight);
  header.szName = "Video #1";

  rawRowBytes = 0;
  rawRows = 0;
  lastFrameTopDown = false;
  if (compressor.code == kUncompressedCode) {
    videoStream = file->CreateStream(header, avi::ChunkKind::kUncompressedVideo);
    if (frameFormat.biBitCount == 32 && frameFormat.biCompression == platform::kBiRgb &&
        frameFormat.biWidth > 0 && frameFormat.biHeight > 0) {
      rawRowBytes = platform::DibStride(frameFormat.biWidth, 32);
      rawRows = frameFormat.biHeight;
    }
  } else {
    rawVideoStream = file->CreateStream(header, avi::ChunkKind::kCompressedVideo);
    if (rawVideoStream == nullptr) return false;
    compressingStream = codecs::MakeCompressedStream(
        rawVideoStream, codecs::CompressOptionsFor(compressor), framesPerSecond);
    videoStream = compressingStream.get();
  }
  if (videoStream == nullptr) return false;
  if (!videoStream->SetFormat(&frameFormat, sizeof frameFormat)) return false;
  nextFrame = 0;
  this->framesPerSecond = framesPerSecond;
  return true;
}

bool MovieWriter::CreateSoundStream(const SoundFormat& format) {
  soundFormat = platform::WaveFormatEx{};
  soundFormat.wFormatTag = FormatTagFor(format.sampleType);
  soundFormat.nChannels = static_cast<uint16_t>(format.channels);
  soundFormat.nSamplesPerSec = static_cast<uint32_t>(format.samplesPerSec);
  soundFormat.wBitsPerSample = format.sampleType == SampleType::kPcm16 ? 16 : 8;
  soundFormat.nBlockAlign =
      static_cast<uint16_t>(soundFormat.nChannels * soundFormat.wBitsPerSample / 8);
  soundFormat.nAvgBytesPerSec = soundFormat.nBlockAlign * soundFormat.nSamplesPerSec;
  soundFormat.cbSize = 0;
  // A format without bytes per sample frame cannot be stored (and every block
  // write would divide by it).
  if (soundFormat.nBlockAlign == 0) return false;

  avi::StreamInfo header;
  header.fccType = avi::kStreamTypeAudio;
  header.fccHandler = FourCC{};
  header.dwScale = 1;
  header.dwRate = soundFormat.nSamplesPerSec;
  header.dwQuality = -1;
  header.dwSampleSize = soundFormat.nBlockAlign;
  header.szName = "Audio #1";
  soundStream = file->CreateStream(header, avi::ChunkKind::kSound);
  if (soundStream == nullptr) return false;
  if (!soundStream->SetFormat(&soundFormat, sizeof soundFormat)) return false;
  nextSample = 0;
  return true;
}

template <typename Write>
bool MovieWriter::WriteVideo(Write&& write) {
  FailureHandler tell;
  {
    std::lock_guard guard(lock);
    if (videoStream == nullptr) return true;
    if (failed) return false;
    switch (write()) {
      case FrameWrite::kStored:
        ++nextFrame;
        return true;
      case FrameWrite::kLeftOut:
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
    lastFrameTopDown = false;
    return videoStream->Write(pixels, byteCount, 1, true) ? FrameWrite::kStored
                                                          : FrameWrite::kFailed;
  });
}

bool MovieWriter::WriteRawTopDown(const void* pixels) {
  // The rows bottom-up, straight from the grab: the file's own copy of them
  // (into its buffer, or the kernel's) is the only one they get.
  rawRowPieces.resize(static_cast<size_t>(rawRows));
  auto* top = static_cast<uint8_t*>(const_cast<void*>(pixels));
  for (int row = 0; row < rawRows; ++row) {
    rawRowPieces[static_cast<size_t>(row)] = {
        top + static_cast<size_t>(rawRows - 1 - row) * rawRowBytes, rawRowBytes};
  }
  return videoStream->WritePieces(rawRowPieces.data(), rawRows, &CopyOpaquePixels, 1, true);
}

bool MovieWriter::WriteTopDownFrame(const void* pixels, uint32_t byteCount,
                                    const platform::ChangedRows& changes) {
  return WriteVideo([&] {
    if (!compressingStream) {
      if (rawRows == 0 || byteCount != rawRowBytes * static_cast<uint32_t>(rawRows)) {
        return FrameWrite::kLeftOut;
      }
      lastFrameTopDown = true;
      return WriteRawTopDown(pixels) ? FrameWrite::kStored : FrameWrite::kFailed;
    }
    if (!compressingStream->TakesTopDownFrames()) return FrameWrite::kLeftOut;
    return compressingStream->WriteTopDown(pixels, byteCount, changes) ? FrameWrite::kStored
                                                                       : FrameWrite::kFailed;
  });
}

bool MovieWriter::TakesTopDownFrames() const {
  std::lock_guard guard(lock);
  if (videoStream == nullptr) return false;
  return compressingStream ? compressingStream->TakesTopDownFrames() : rawRows > 0;
}

bool MovieWriter::WriteRepeatedFrame(const void* lastPixels, uint32_t byteCount) {
  return WriteVideo([&] {
    // Nothing to repeat yet: the movie goes on without this tick.
    const bool needsPixels = !compressingStream || compressingStream->RepeatNeedsLastFrame();
    if (nextFrame == 0 || (needsPixels && lastPixels == nullptr)) return FrameWrite::kLeftOut;
    // Uncompressed, the frame's own bytes again; the compressing stream knows
    // the cheapest repeat its codec allows.
    const bool repeated = compressingStream  ? compressingStream->WriteRepeat(lastPixels, byteCount)
                          : lastFrameTopDown ? WriteRawTopDown(lastPixels)
                                             : videoStream->Write(lastPixels, byteCount, 1, true);
    return repeated ? FrameWrite::kStored : FrameWrite::kFailed;
  });
}

bool MovieWriter::RepeatsNeedLastFrame() const {
  std::lock_guard guard(lock);
  return videoStream != nullptr &&
         (!compressingStream || compressingStream->RepeatNeedsLastFrame());
}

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
    if (!soundStream->Write(converted.get(), n, frames, true)) return false;
    nextSample += static_cast<int32_t>(frames);
    return true;
  }
  const uint32_t frames = byteCount / soundFormat.nBlockAlign;
  if (!soundStream->Write(samples, byteCount, frames, true)) return false;
  nextSample += static_cast<int32_t>(frames);
  return true;
}

void MovieWriter::ReleaseVideoStreams() {
  std::lock_guard guard(lock);
  videoStream = nullptr;
  // The compressor's held-back frames go into the file before it closes.
  if (compressingStream) compressingStream->Finish();
  compressingStream.reset();
  rawVideoStream = nullptr;
}

void MovieWriter::ReleaseSoundStream() {
  std::lock_guard guard(lock);
  soundStream = nullptr;
}

bool MovieWriter::Close() {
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
  // The file is given up first, so that the compressor's held-back frames,
  // written as it goes, no longer reach it.
  if (file) file->Discard();
  compressingStream.reset();
  rawVideoStream = nullptr;
  file.reset();
}

bool MovieWriter::SetCompressor(FourCC code) {
  compressor = codecs::CompressorChoice{};
  compressor.cbSize = 64;
  compressor.dwFlags = codecs::kCompVarsValid;
  compressor.fccType = codecs::kCompressorTypeVideo;
  compressor.code = code;
  if (code != kUncompressedCode) compressor.compressor = codecs::OpenCompressor(code);
  return true;
}

bool MovieWriter::TakeCompressor(FourCC& code) {
  code = compressor.code;
  compressor.compressor = nullptr;
  return true;
}

bool MovieWriter::ChooseCompressor(const platform::BitmapInfoHeader& frameFormat) {
  return chooser.Choose(compressor, frameFormat);
}

bool MovieWriter::GetCompressorName(std::u16string& name) {
  if (compressor.compressor == nullptr) {
    name = u"全フレーム（未圧縮）";
    return true;
  }
  const codecs::CompressorInfo& info = *compressor.compressor;
  name = !info.description.empty() ? info.description : info.shortName;
  return true;
}

}  // namespace glimmerbox
