#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

#include "platform/formats/fourcc.h"
#include "still/sequential_name.h"

namespace glimmerbox {

// Every persistent setting, one row each, in the settings file's order (the
// load order and the save order). A row gives the value name, which is also
// the store's field, and its kind:
//   NUMBER(name, default, min, max)  a number the store holds; the range is
//                                    the one the pages accept when the user
//                                    edits it (the store loads any number);
//   TEXT(name)                       a text the store holds, empty by default;
//   PASSED(name, default)            a number that only passes through the
//                                    store to its owner (the compressor code,
//                                    which the movie writer holds).
// Adding a setting is one row here and the control that shows it.
#define GLIMMERBOX_SETTINGS(NUMBER, TEXT, PASSED)                                \
  NUMBER(CheckPreview, 1, 0, kAnyNumber)                                         \
  NUMBER(CheckSoundCapture, 0, 0, kAnyNumber)                                    \
  NUMBER(CheckSeqMovieFile, 0, 0, kAnyNumber)                                    \
  TEXT(SeqMovieFileDir)                                                          \
  NUMBER(CheckMovieFileSubDir, 0, 0, kAnyNumber)                                 \
  TEXT(SeqMovieFilePrefix)                                                       \
  NUMBER(SeqMovieFileCount, 0, 0, kMaxSequenceNumber)                            \
  PASSED(VideoCompressorType, platform::kUncompressedCode.value)                 \
  NUMBER(MovieFrameRate, 20, 1, 60)                                              \
  NUMBER(SamplingChannel, 2, 0, kAnyNumber)                                      \
  NUMBER(SampleType, 1, 0, kAnyNumber)                                           \
  NUMBER(SamplingRate, 16000, 0, kAnyNumber)                                     \
  NUMBER(CheckSeqStillFile, 0, 0, kAnyNumber)                                    \
  TEXT(SeqStillFileDir)                                                          \
  NUMBER(CheckStillFileSubDir, 0, 0, kAnyNumber)                                 \
  TEXT(SeqStillFilePrefix)                                                       \
  NUMBER(SeqStillFileCount, 0, 0, kMaxSequenceNumber)                            \
  NUMBER(SeqStillFileType, 0, 0, kAnyNumber)                                     \
  NUMBER(JpegQuality, 75, 0, 100)                                                \
  NUMBER(CheckShutterWav, 0, 0, kAnyNumber)                                      \
  NUMBER(CheckCursorCap, 0, 0, kAnyNumber)                                       \
  /* The desktop's grant to read the screen on Wayland desktops (the screen-cast \
     portal's restore token), so that it is asked once; empty until then. */     \
  TEXT(ScreenCastRestoreToken)                                                   \
  /* Where the capture window was and how large when the program last closed:    \
     "x,y,width,height" in the toolkit's units; empty until then. */             \
  TEXT(CaptureWindowPlace)                                                       \
  /* The container of movies with generated names: "mkv" or "mp4" (either case); \
     empty (the default), "avi" or anything else gives AVI movies. */            \
  TEXT(MovieContainer)                                                           \
  /* Global hot keys (the "拡張" tab): on (1) or off (0, the default), and the \
     keys of start/stop, pause/resume and still as "Ctrl+Shift+F9" (Qt's         \
     portable text); empty is no key. */                                         \
  NUMBER(CheckGlobalHotKeys, 0, 0, kAnyNumber)                                   \
  TEXT(HotKeyStartStop)                                                          \
  TEXT(HotKeyPauseResume)                                                        \
  TEXT(HotKeyStill)                                                              \
  /* The sound server's source that movies' sound comes from, by the server's    \
     name (a microphone, or an output's monitor: what the computer plays);       \
     empty (the default): ALSA's "default" PCM, as before sources could be       \
     chosen. */                                                                  \
  TEXT(SoundSource)                                                              \
  /* A second source of the sound server mixed into SoundSource's sound; empty   \
     (the default): none. Mixed only when SoundSource names a source. */         \
  TEXT(SoundMixSource)                                                           \
  /* An icon in the desktop's tray that shows the recording state and offers     \
     the movie's commands: 1 on, 0 off (the default). */                         \
  NUMBER(CheckTrayIcon, 0, 0, kAnyNumber)                                        \
  /* With the tray icon on, whether the main window is hidden while a movie      \
     records: 1 hidden, 0 not (the default). */                                  \
  NUMBER(CheckHideWhileRecording, 0, 0, kAnyNumber)

inline constexpr std::uint32_t kAnyNumber = std::numeric_limits<std::uint32_t>::max();

// One row of the table above, as the store, the pages and the tests read it.
struct Setting {
  enum Type { kNumber, kText, kPassed };

  std::string_view name;
  Type type = kNumber;
  std::uint32_t defaultNumber = 0;
  std::uint32_t min = 0;
  std::uint32_t max = kAnyNumber;
  std::size_t order = 0;  // the place in the file
};

namespace setting {

// The place of each setting in the file.
enum Order : std::size_t {
#define GLIMMERBOX_ORDER(name, ...) k##name##Order,
  GLIMMERBOX_SETTINGS(GLIMMERBOX_ORDER, GLIMMERBOX_ORDER, GLIMMERBOX_ORDER)
#undef GLIMMERBOX_ORDER
      kCount
};

#define GLIMMERBOX_NUMBER(id, defaultValue, min, max) \
  inline constexpr Setting k##id{#id, Setting::kNumber, defaultValue, min, max, k##id##Order};
#define GLIMMERBOX_TEXT(id) \
  inline constexpr Setting k##id{.name = #id, .type = Setting::kText, .order = k##id##Order};
#define GLIMMERBOX_PASSED(id, defaultValue)                     \
  inline constexpr Setting k##id{.name = #id,                   \
                                 .type = Setting::kPassed,      \
                                 .defaultNumber = defaultValue, \
                                 .order = k##id##Order};
GLIMMERBOX_SETTINGS(GLIMMERBOX_NUMBER, GLIMMERBOX_TEXT, GLIMMERBOX_PASSED)
#undef GLIMMERBOX_NUMBER
#undef GLIMMERBOX_TEXT
#undef GLIMMERBOX_PASSED

}  // namespace setting

// The settings in the file's order, which is the load order and the save order.
inline constexpr std::array<const Setting*, setting::kCount> kSettingsInFileOrder{
#define GLIMMERBOX_ADDRESS(name, ...) &setting::k##name,
    GLIMMERBOX_SETTINGS(GLIMMERBOX_ADDRESS, GLIMMERBOX_ADDRESS, GLIMMERBOX_ADDRESS)
#undef GLIMMERBOX_ADDRESS
};

}  // namespace glimmerbox
