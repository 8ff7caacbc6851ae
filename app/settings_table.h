#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

#include "platform/formats/fourcc.h"
#include "still/sequential_name.h"

namespace glimmerbox {

// One persistent setting as the settings file holds it: its value name, its
// type, the value it takes when the file lacks it (texts start empty), and the
// range the pages accept when the user edits it. The store loads any number
// unchanged; the range is the pages' to enforce.
struct Setting {
  enum Type { kNumber, kText };

  std::string_view name;
  Type type = kNumber;
  std::uint32_t defaultNumber = 0;
  std::uint32_t min = 0;
  std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
};

// Every setting, declared once; the store, the pages and the tests read these.
namespace setting {

inline constexpr Setting kCheckPreview{"CheckPreview", Setting::kNumber, 1};
inline constexpr Setting kCheckSoundCapture{"CheckSoundCapture", Setting::kNumber, 0};
inline constexpr Setting kCheckSeqMovieFile{"CheckSeqMovieFile", Setting::kNumber, 0};
inline constexpr Setting kSeqMovieFileDir{"SeqMovieFileDir", Setting::kText};
inline constexpr Setting kCheckMovieFileSubDir{"CheckMovieFileSubDir", Setting::kNumber, 0};
inline constexpr Setting kSeqMovieFilePrefix{"SeqMovieFilePrefix", Setting::kText};
inline constexpr Setting kSeqMovieFileCount{"SeqMovieFileCount", Setting::kNumber, 0, 0,
                                            kMaxSequenceNumber};
inline constexpr Setting kVideoCompressorType{"VideoCompressorType", Setting::kNumber,
                                              platform::kUncompressedCode.value};
inline constexpr Setting kMovieFrameRate{"MovieFrameRate", Setting::kNumber, 20, 1, 60};
inline constexpr Setting kSamplingChannel{"SamplingChannel", Setting::kNumber, 2};
inline constexpr Setting kSampleType{"SampleType", Setting::kNumber, 1};
inline constexpr Setting kSamplingRate{"SamplingRate", Setting::kNumber, 16000};
inline constexpr Setting kCheckSeqStillFile{"CheckSeqStillFile", Setting::kNumber, 0};
inline constexpr Setting kSeqStillFileDir{"SeqStillFileDir", Setting::kText};
inline constexpr Setting kCheckStillFileSubDir{"CheckStillFileSubDir", Setting::kNumber, 0};
inline constexpr Setting kSeqStillFilePrefix{"SeqStillFilePrefix", Setting::kText};
inline constexpr Setting kSeqStillFileCount{"SeqStillFileCount", Setting::kNumber, 0, 0,
                                            kMaxSequenceNumber};
inline constexpr Setting kSeqStillFileType{"SeqStillFileType", Setting::kNumber, 0};
inline constexpr Setting kJpegQuality{"JpegQuality", Setting::kNumber, 75, 0, 100};
inline constexpr Setting kCheckShutterWav{"CheckShutterWav", Setting::kNumber, 0};
inline constexpr Setting kCheckCursorCap{"CheckCursorCap", Setting::kNumber, 0};
// The desktop's grant to read the screen on Wayland desktops (the screen-cast
// portal's restore token), so that it is asked once; empty until then.
inline constexpr Setting kScreenCastRestoreToken{"ScreenCastRestoreToken", Setting::kText};
// Where the capture window was and how large, when the program last closed:
// "x,y,width,height" in the toolkit's units; empty until then.
inline constexpr Setting kCaptureWindowPlace{"CaptureWindowPlace", Setting::kText};
// The container of movies with generated names: "mkv" or "mp4" (either
// case); empty (the default), "avi" or anything else gives AVI movies.
inline constexpr Setting kMovieContainer{"MovieContainer", Setting::kText};

}  // namespace setting

// The settings in the file's order, which is the load order and the save order.
inline constexpr std::array<const Setting*, 24> kSettingsInFileOrder{
    &setting::kCheckPreview,         &setting::kCheckSoundCapture,
    &setting::kCheckSeqMovieFile,    &setting::kSeqMovieFileDir,
    &setting::kCheckMovieFileSubDir, &setting::kSeqMovieFilePrefix,
    &setting::kSeqMovieFileCount,    &setting::kVideoCompressorType,
    &setting::kMovieFrameRate,       &setting::kSamplingChannel,
    &setting::kSampleType,           &setting::kSamplingRate,
    &setting::kCheckSeqStillFile,    &setting::kSeqStillFileDir,
    &setting::kCheckStillFileSubDir, &setting::kSeqStillFilePrefix,
    &setting::kSeqStillFileCount,    &setting::kSeqStillFileType,
    &setting::kJpegQuality,          &setting::kCheckShutterWav,
    &setting::kCheckCursorCap,       &setting::kScreenCastRestoreToken,
    &setting::kCaptureWindowPlace,   &setting::kMovieContainer,
};

}  // namespace glimmerbox
